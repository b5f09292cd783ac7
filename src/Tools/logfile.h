// Opening a file the driver writes a log or a trace to. Such a file often lies in a folder that
// other accounts share (a log folder, the path "TR4CE" names), where another account can put a
// file, a FIFO, a folder or a symbolic link in its place before the driver opens it, and read what
// the driver then writes: the application's SQL text, its settings, its paths. Every log and trace
// file is opened here, through the one opening of Tools/safefile.h:
// - it never blocks (a FIFO would hold the connect, and every thread that logs, for ever), never
//   follows a link, and uses only a regular file of the effective user with no other name (a hard
//   link); anything else is left as it was, neither written, truncated nor changed;
// - a regular file of the user is made 0600, so that an older 0644 log stops showing what is
//   written now; a new file is created 0600.
// A file that cannot be used is not replaced by standard error: its lines would show there what
// the file was to keep. The caller says so once, with LogFileNotWrittenLine, and drops the lines.
// The folder is the caller's: it is not created here.
#ifndef DROVO_TOOLS_LOGFILE_H
#define DROVO_TOOLS_LOGFILE_H

#include "Tools/safefile.h"

#include <string>

namespace Drovo::Support
{
    enum class LogFileStart
    {
        Append, // the lines follow what the file holds
        Anew    // the file is emptied first (a log rotation's new current file)
    };

    // Write-only, O_APPEND, close-on-exec and blocking when open. Never raises; the caller closes
    // m_fd. Why it failed: SafeFileFailureText.
    SafeFileOpening OpenLogFile(const char* in_path, LogFileStart in_start) noexcept;

    // The one line standard error gets for a log or trace file that is not written:
    // "[ODBC] The <in_kind> "<path>" is not written: <reason>.\n", in_kind "log file" or
    // "trace file".
    std::string LogFileNotWrittenLine(const char* in_kind, const std::string& in_path, const std::string& in_reason);
}

#endif
