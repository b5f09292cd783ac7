// Opening a file the driver writes a log or a trace to. Such a file often lies in a folder that
// other accounts share (a log folder, the path "TR4CE" names), where another account can create
// the file, or a symbolic link, before the driver does, and read what the driver then writes: the
// application's SQL text, its settings, its paths. Every log and trace file is opened here:
// - a symbolic link in the last component is never followed;
// - a file that belongs to another account than the effective user is refused; the owner is read
//   from the open descriptor, so nothing can be swapped in between, and a refused file is neither
//   written, truncated nor changed;
// - a regular file of the user is made 0600, so that an older 0644 log stops showing what is
//   written now; a new file is created 0600.
// The folder is the caller's: it is not created here.
#ifndef DROVO_TOOLS_LOGFILE_H
#define DROVO_TOOLS_LOGFILE_H

#include <string>

#include <sys/types.h>

namespace Drovo::Support
{
    enum class LogFileStart
    {
        Append, // the lines follow what the file holds
        Anew    // the file is emptied first (a log rotation's new current file)
    };

    struct LogFileOpening
    {
        int m_fd = -1;             // write-only, O_APPEND, close-on-exec; -1 when not opened
        int m_error = 0;           // errno of a failed open, EPERM when refused for its owner
        bool m_otherOwner = false; // refused: the file belongs to another account
        uid_t m_owner = 0;         // that account, when m_otherOwner
    };

    // Never raises; the caller closes m_fd.
    LogFileOpening OpenLogFile(const char* in_path, LogFileStart in_start) noexcept;

    // Why the opening failed, for a line on standard error: "it belongs to another account (uid
    // 65534), not to this user (uid 1000)", or the system's text of m_error.
    std::string LogFileFailureText(const LogFileOpening& in_opening);
}

#endif
