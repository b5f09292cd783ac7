// Opening a file by a name that a user or another account can influence: logs, traces, secret
// keys, configuration and registry files. Such a name often lies in a folder others share, where
// anyone may put a FIFO, a link, a folder or a file of their own in its place before the driver
// opens it. One opening for all of them:
// - it never blocks: the open is non-blocking (a FIFO without a peer would wait for ever, with the
//   caller's locks held), and the descriptor is made blocking again only once it is known to be a
//   regular file;
// - a file the driver writes: a symbolic link in the last component is never followed;
// - a file that configures the driver or holds its key (OpenSafeFileToRead): links are followed,
//   since dotfile managers link the user's own file and container platforms mount configuration
//   and secrets as chains of links, and the file reached is judged;
// - only a regular file is used, and only one whose owner the caller's rule accepts; the kind and
//   the owner are read from the open descriptor, so nothing can be swapped in between;
// - a refused file is neither written, truncated nor changed (the caller truncates, if at all,
//   after this has accepted it).
// The folder is the caller's: it is not created here.
#ifndef DROVO_TOOLS_SAFEFILE_H
#define DROVO_TOOLS_SAFEFILE_H

#include "Tools/filewalk.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Drovo::Support
{
    // Whose file may be used.
    enum class SafeFileOwner
    {
        User,       // the effective user's only (what the driver writes, the user's own key)
        UserOrRoot, // the effective user's or root's (the machine's key, configuration files)
    };

    enum class SafeFileRefusal
    {
        None,              // opened, or the open failed with m_error
        SymbolicLink,      // the last component is a symbolic link
        NotRegular,        // a FIFO, a folder, a device or a socket
        OtherOwner,        // a regular file of an account the rule does not accept
        BrokenLink,        // followed links lead nowhere (m_error ENOENT) or round in a loop (ELOOP)
        OthersWrite,       // a file read as settings or a key that another account may write
        SeveralLinks,      // a file to be written that has another name as well (a hard link)
        OtherAccountsLink, // a credential reached through a symbolic link of an account the rule does not accept
    };

    struct SafeFileOpening
    {
        int m_fd = -1;        // close-on-exec, blocking; -1 when not opened
        int m_error = 0;      // errno of a failed open; ELOOP, EPERM or EINVAL for the refusals
        SafeFileRefusal m_refusal = SafeFileRefusal::None;
        struct stat m_info{}; // what fstat said of the file, when it was open long enough to ask
        bool m_created = false; // O_CREAT made the file (it did not exist before)
        std::string m_link;     // OtherAccountsLink: the link's path (free of links before it) ...
        uid_t m_linkOwner = 0;  // ... and its owner

        bool IsOpen() const { return -1 != m_fd; }
    };

    // in_flags: O_RDONLY, O_WRONLY or O_RDWR with O_APPEND, O_CREAT or O_EXCL as wanted (never
    // O_TRUNC: see above); O_NONBLOCK, O_NOFOLLOW, O_NOCTTY and O_CLOEXEC are added here. A file
    // that O_CREAT makes has in_createMode (less the umask). Never raises; the caller closes m_fd.
    SafeFileOpening OpenSafeFile(const char* in_path, int in_flags, mode_t in_createMode,
                                 SafeFileOwner in_owner) noexcept;

    // For a file the driver reads its settings or a key from (configuration files, registry hives,
    // key files): read-only; links are followed and the file reached is judged from the open
    // descriptor: a regular file of an owner the rule accepts that no other account may write
    // (AnotherAccountMayWrite). What is not a regular file is refused before it is opened, so that
    // a link to a device or a FIFO opens nothing. Never raises; the caller closes m_fd.
    SafeFileOpening OpenSafeFileToRead(const char* in_path, SafeFileOwner in_owner) noexcept;

    // Which bound ended a bounded read before its end.
    enum class BoundedReadLimit
    {
        None, // read to its end, or failed as m_opening says
        Time, // no end within the time allowed (a pipe without a writer, or one that keeps silent)
        Size, // more than the bytes allowed (a pipe that never ends)
    };

    struct BoundedFileRead
    {
        SafeFileOpening m_opening; // why it could not be opened or read (m_fd is always -1)
        BoundedReadLimit m_limit = BoundedReadLimit::None;
        std::string m_content;     // the whole file; empty unless Complete()

        bool Complete() const { return (BoundedReadLimit::None == m_limit) && (0 == m_opening.m_error); }
    };

    // A file the user names for a credential (a key, an external account's configuration, a
    // subject token, a bundle of trusted certificates), found but not yet opened: its path walked
    // once from descriptors (Tools/filewalk.h) and judged by the one rule of such files. Links are
    // followed (a dotfile manager's link, a container platform's mounted secret or ConfigMap, a
    // chain through ..data that changes at every update, a process substitution's /dev/fd name),
    // each of them the user's or root's: another account's link could lead the read to any file
    // it likes, and is refused naming it. The file reached is a regular file or a pipe (a secrets
    // helper's FIFO) of the user or root that no other account may write (AnotherAccountMayWrite):
    // its owner, or another account that may write it, could swap the key or add an authority. A
    // folder, a device or a socket is refused unopened; nothing is opened to read here.
    struct CredentialFileFound
    {
        WalkedFile m_walked;       // the walk, with the descriptor (O_PATH) of the file reached
        SafeFileOpening m_opening; // m_info of the file reached; m_error and m_refusal when refused or missing

        // The rule accepts it: ReadFoundFile reads it.
        bool Accepted() const { return (0 == m_opening.m_error) && m_walked.Exists(); }
        // Something stands at the name, accepted or refused (a file, a FIFO, a folder, a link to
        // nothing); false when the walk met no such thing (nothing there, a folder on the way
        // missing or shut, a text no path can be).
        bool NamesSomething() const { return Accepted() || (SafeFileRefusal::None != m_opening.m_refusal); }
    };

    CredentialFileFound FindCredentialFile(const char* in_path) noexcept;

    // Reads the whole of the file in_found reached, opened through the walk's own descriptor (never
    // its name again), when the rule accepted it; else gives its refusal back unread. A pipe is
    // waited for (its writer, its data, its end) at most in_timeout, no limit when it is zero; at
    // most in_maxBytes are kept: past a bound, m_limit says which and nothing is kept. Never raises.
    BoundedFileRead ReadFoundFile(const CredentialFileFound& in_found, std::size_t in_maxBytes,
                                  std::chrono::milliseconds in_timeout) noexcept;

    // FindCredentialFile, then ReadFoundFile.
    BoundedFileRead ReadBoundedFile(const char* in_path, std::size_t in_maxBytes,
                                    std::chrono::milliseconds in_timeout) noexcept;

    // A time in seconds as messages give it: "2", or "2.500" when it is not whole.
    std::string SecondsText(std::chrono::milliseconds in_time);

    // "it did not end within 300 seconds (the connection's Timeout)" or "it is longer than 1048576
    // bytes", for a read that met a bound; else SafeFileFailureText of its opening.
    std::string BoundedReadFailureText(const BoundedFileRead& in_read, std::size_t in_maxBytes,
                                       std::chrono::milliseconds in_timeout);

    // The accounts behind a file's owner and group, as the system's account database says.
    struct SafeFileAccounts
    {
        // The login name and primary group of a uid; false when the uid has no account.
        std::function<bool(uid_t, std::string&, gid_t&)> m_user;
        // The name and listed members of a gid; false when the gid has no group.
        std::function<bool(gid_t, std::string&, std::vector<std::string>&)> m_group;

        static const SafeFileAccounts& System();
    };

    // Why an account other than the file's owner may write it through its mode, or empty when none
    // can. Every account may write a file with the bit for others. Of a group-writable file:
    // - root's file: only root can give its file a group and a mode, so the group is root's choice
    //   (root's own group, or an administrators' group entrusted with the driver's settings in
    //   /etc) and the file is kept;
    // - another owner's file: kept only when the group is the owner's private group (named as the
    //   owner, the owner's primary group, listing no other member), as Debian makes one for every
    //   account and a umask of 002 leaves files group-writable; any other group may hold another
    //   account, and a group the database does not know is taken to.
    std::string AnotherAccountMayWrite(const struct stat& in_info,
                                       const SafeFileAccounts& in_accounts = SafeFileAccounts::System());

    // What OpenSafeFile would say of the path, without opening it: for a name the caller is about
    // to rename or remove rather than open (a rotated log). m_fd stays -1; m_error is ENOENT when
    // nothing is there, and 0 with no refusal when a regular file of an accepted owner is.
    SafeFileOpening ExamineSafeFile(const char* in_path, SafeFileOwner in_owner) noexcept;

    // Writes in_line to standard error, unless a line was written for in_path before in this
    // process: a refused file is met again and again (a log by every handler that writes it, a
    // configuration file by every read), and one line says all there is to say. True when written.
    bool SayOnceForPath(const std::string& in_path, const std::string& in_line);

    // SIGXFSZ held back from the calling thread while it writes to a file: a file size limit
    // (ulimit -f) must fail the write (EFBIG), not kill an application that left the signal's
    // default disposition. Every write, truncation and reservation the driver makes to a file runs
    // under one (WriteWhole holds one itself; a C stream's writes and flushes, an ftruncate, a
    // fallocate take one around them). A SIGXFSZ raised under the hold is consumed when it ends;
    // one that was pending before (the application's own) is left pending. errno is kept.
    // Whether the process has a limit is read at most once per FILE_SIZE_LIMIT_READING_WINDOW on
    // the coarse monotonic clock, and afresh in a child of fork: while there is none, a hold costs
    // no system call. A limit set within the window after a reading that found none is not seen
    // by the writes of that window (README.md, "File size limit").
    inline constexpr std::chrono::milliseconds FILE_SIZE_LIMIT_READING_WINDOW{100};

    // For tests: what reads the limit (getrlimit's shape) and the coarse clock in nanoseconds;
    // null gives back the system's. The reading held is forgotten.
    using FileSizeLimitReader = int (*)(struct rlimit* out_limit);
    using CoarseClockReader = std::int64_t (*)();
    void SetFileSizeLimitSeams(FileSizeLimitReader in_reader, CoarseClockReader in_clock) noexcept;

    class FileSizeSignalHold
    {
    public:
        FileSizeSignalHold() noexcept;
        ~FileSizeSignalHold();

        FileSizeSignalHold(const FileSizeSignalHold&) = delete;
        FileSizeSignalHold& operator=(const FileSizeSignalHold&) = delete;

    private:
        // False while the process has no file size limit: nothing is held.
        bool m_holding = false;
        sigset_t m_only{};
        sigset_t m_before{};
        bool m_wasPending = false;
    };

    // For a state that comes and goes (a log interrupted by a full volume, then written again):
    // writes in_line to standard error unless in_key is already marked in this process, and marks
    // it; true when written. Every handler of a log that meets the same state says nothing more.
    bool SayOnceWhileMarked(const std::string& in_key, const std::string& in_line);
    // Writes in_line to standard error when in_key is marked, and unmarks it; true when written.
    bool SayAndUnmark(const std::string& in_key, const std::string& in_line);
    // Whether any key is marked: a question without a lock, for a path asked on every line.
    bool AnyKeyMarked() noexcept;

    // Writes the whole of in_content to in_fd from where it stands, again after a short write or an
    // interruption, under a FileSizeSignalHold: 0, or the errno of the write that failed (ENOSPC,
    // EFBIG: the file holds a part).
    int WriteWhole(int in_fd, const std::string& in_content) noexcept;
    // The same for in_size bytes at in_data, with the count written before a failure in out_written.
    int WriteWhole(int in_fd, const char* in_data, std::size_t in_size, std::size_t& out_written) noexcept;

    // A C stream over in_fd (fdopen's in_mode) whose writes go through WriteWhole, whenever the C
    // library empties its buffer (a write, a flush, a seek, the close, the exit's closing of every
    // stream): a file size limit fails them (EFBIG) and raises no SIGXFSZ. Reads and seeks go to
    // the descriptor; closing the stream closes in_fd. Null with errno when it cannot be made
    // (in_fd then stays open). fileno() of it is -1: the caller keeps in_fd.
    std::FILE* OpenFileStream(int in_fd, const char* in_mode) noexcept;

    // The whole content of an open regular file, read from its start whatever its offset (which
    // stays where it was), again after an interruption: 0, or the errno of the read that failed.
    int ReadToEnd(int in_fd, std::string& out_content);

    // For a file made to stand in for another: unless in_failure already holds an errno, writes
    // the whole of in_content and makes it durable (fsync); closes in_fd in every case. The first
    // errno, or 0: a file that did not get its whole content must not be used.
    int WriteDurablyAndClose(int in_fd, const std::string& in_content, int in_failure = 0) noexcept;

    // Why the opening failed, for a line on standard error or a message: "it is a symbolic link",
    // "it is a FIFO, not a regular file", "it belongs to another account (uid 65534), not to this
    // user (uid 1000)", "every account may write it (mode 0666)", "it has another name (2 links)",
    // "it is reached through the symbolic link /x/ca.pem, which belongs to another account (uid
    // 65534), not to this user (uid 1000) or root", or the system's text of m_error.
    std::string SafeFileFailureText(const SafeFileOpening& in_opening);

    // Whether in_error refused an open for a limit on open descriptors, not for the file: EMFILE (the
    // process's RLIMIT_NOFILE) or ENFILE (the system's file-max).
    bool IsOpenFilesLimit(int in_error) noexcept;

    // That limit named, for EMFILE or ENFILE: "this process has reached its limit on open files
    // (RLIMIT_NOFILE, ulimit -n, is 16)", or the system's (fs.file-max). Never throws.
    std::string DescribeOpenFilesLimit(int in_error) noexcept;
}

#endif
