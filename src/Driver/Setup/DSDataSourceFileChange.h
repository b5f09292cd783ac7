// One change of a data-source file (odbc.ini) made through unixODBC's profile functions, whole or
// not at all. unixODBC rewrites the whole file in place for every value it writes and answers TRUE
// even when the file system cut the rewrite short, and two processes rewriting one file lose each
// other's entries; the driver therefore guards each change itself:
//
//  1. The driver's changes of one file take turns: a lock of the process (its threads) and the
//     file's turn (Tools/fileturn.h: a lock file beside it that only the file's writers can open,
//     gone when the turn ends), held from before the file is read until the change is checked;
//     each is waited for within FILE_TURN_BOUND, and a save that cannot have its turn fails naming
//     the lock and, where the system tells, the process holding it.
//  2. The file as it stands is copied beside itself (same folder, so on the same file system) and
//     the copy flushed. A file that cannot be read, or whose copy cannot be made (a full file
//     system), fails the change before the file is touched.
//  3. The caller's installer calls run.
//  4. The file is read back and must hold exactly what it held with the change applied: the
//     section as the caller wrote it, every other section as it was (sections and keys compared
//     without regard to ASCII letter case, as unixODBC compares them; values as unixODBC reads
//     them back, trimmed; comments and blank lines aside, which unixODBC drops).
//  5. A change that did not land whole, was refused, or raised is undone: the copy is renamed over
//     the file (through a symbolic link, over the link's target, so the link stays), or a file the
//     change made is removed. A file still as it was is left alone.
//
// Any thread; the calls of one process are serialised. Raises nothing itself; what in_write raises
// passes on after the file is put back.
#ifndef DROVO_DRIVER_SETUP_DSDATASOURCEFILECHANGE_H
#define DROVO_DRIVER_SETUP_DSDATASOURCEFILECHANGE_H

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace Drovo::DriverSupport
{
    // What the change leaves in the file: the section (UTF-8, as written) removed, and with
    // m_remove false written afresh holding m_lines in order ("Driver" first, as unixODBC's
    // SQLWriteDSNToIni writes it). A later line of a key replaces an earlier one.
    struct DSDataSourceEntryChange
    {
        std::string m_section;
        std::vector<std::pair<std::string, std::string>> m_lines;
        bool m_remove = false;
    };

    enum class DSFileChangeOutcome
    {
        // The file holds the change whole.
        Landed,
        // in_write answered false (the installer refused), or the file cannot be written at all
        // (FindWriteObstacle, which the caller names) and in_write was not run; the file is as it was.
        Refused,
        // The change could not be made safely or did not land whole; the file is as it was unless
        // the reason says otherwise.
        Failed
    };

    struct DSFileChangeResult
    {
        DSFileChangeOutcome m_outcome = DSFileChangeOutcome::Landed;
        // For Failed: why, for the person ("No space left on device; ...").
        std::string m_reason;
    };

    // Makes the change of in_file (a path the installer writes, maybe a symbolic link) by running
    // in_write under the steps above. in_write returns false when the installer refuses a call.
    // in_landed (may be empty) runs once the file holds the change whole, still in the file's turn:
    // what it raises undoes the change too (a later file of the same save that cannot be written).
    DSFileChangeResult ChangeDataSourceFile(const std::string& in_file, const DSDataSourceEntryChange& in_change,
                                            const std::function<bool()>& in_write,
                                            const std::function<void()>& in_landed = {});
}

#endif
