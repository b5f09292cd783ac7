// One change of a data-source file (odbc.ini): one entry saved or removed, in one step that readers
// and a process killed midway see whole. unixODBC's profile functions rewrite the whole file in
// place once per key (a save of one entry truncates the file some twenty times), so a kill or a
// file size limit in between leaves it empty or cut, and another process looking an entry up
// meanwhile finds none; the driver therefore computes the new text itself and writes it once:
//
//  0. The path's symbolic links are followed only to a file their owners could write
//     (FindLinkObstacle): a link another account put in the way is refused, naming it.
//  1. The change takes the file's turn (Tools/fileturn.h), bounded, which threads of this process
//     and other processes take alike, and which no account that cannot write the file can hold.
//  2. In the turn, a staged file a change killed between its name and its rename left beside the
//     file (the end of the path's symbolic links) is removed, once proved the very file that change
//     made (Tools/filereplace.h: RemoveStrandedStages); it holds a change that never landed, the
//     file holds what it held before. A write in place a kill cut short is finished from the copy
//     it kept beside the file, before the file is read, whichever account that may write the file
//     made it; one this account cannot read fails the change, naming the copy and its account,
//     the file as it is. Nothing else beside the file is touched or read: a name
//     proves nothing ("odbc.ini.backup", "odbc.ini.before", a copy an earlier version of the driver
//     left are the user's to keep or put back).
//  3. The new text is the file's text, read in the turn, with the entry changed and every byte
//     outside what the change names kept (DSDataSourceFileText.h): another request's change of the
//     entry, made between this request's read and its turn, stays. An entry the request read from
//     another odbc.ini (the system's) is copied from that file, read in the turn too, where this
//     one still holds none. The text is checked to read back through unixODBC as intended. A file unixODBC
//     cannot read whole (a byte-order mark, text before the first entry, a line longer than it reads)
//     is refused with the reason and what to do, unchanged.
//  4. The text replaces the file in one step (Tools/filereplace.h): a file beside it renamed over
//     it, or, where a rename would change what the file is (hard links, a folder this account cannot
//     write, an owner it cannot give) or cannot land (a file mounted on its own), written into the
//     file itself, a copy of the old and new text kept beside it meanwhile. A link stays a link; the
//     owner and the mode stay.
//  5. The file must read back as written; what in_landed does (the driver-wide file of the same
//     save) runs still in the turn, and what it raises puts the file's old text back.
//
// Any thread. Raises nothing itself; what in_landed raises passes on after the file is put back.
#ifndef DROVO_DRIVER_SETUP_DSDATASOURCEFILECHANGE_H
#define DROVO_DRIVER_SETUP_DSDATASOURCEFILECHANGE_H

#include "Driver/Setup/DSDataSourceFileText.h"

#include <functional>
#include <string>

namespace Drovo::DriverSupport
{
    enum class DSFileChangeOutcome
    {
        // The file holds the change whole.
        Landed,
        // The file cannot be written at all (FindWriteObstacle, which the caller names); nothing was
        // done.
        Refused,
        // unixODBC would not read the file whole as it stands: the reason says why and what to do;
        // the file is as it was.
        Unreadable,
        // The change could not be made; the file is as it was unless the reason says otherwise.
        Failed
    };

    struct DSFileChangeResult
    {
        DSFileChangeOutcome m_outcome = DSFileChangeOutcome::Landed;
        // For Unreadable and Failed: why, for the person ("No space left on device; ...").
        std::string m_reason;
    };

    // Makes the change of in_file (the odbc.ini the installer names, maybe a symbolic link) under
    // the steps above. in_landed (may be empty) runs once the file holds the change whole.
    DSFileChangeResult ChangeDataSourceFile(const std::string& in_file, const DSDataSourceEntryChange& in_change,
                                            const std::function<void()>& in_landed = {});
}

#endif
