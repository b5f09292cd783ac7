#ifndef DROVO_SUPPORT_FILEOPENMODE_H
#define DROVO_SUPPORT_FILEOPENMODE_H

#include <cstdint>

namespace Drovo
{
    namespace Support
    {
        /// How a file is opened. Values 0 and above 7 are not open modes.
        enum FileOpenMode : std::int32_t
        {
            OPENMODE_READONLY = 1,      ///< read an existing file
            OPENMODE_WRITE_NEW = 2,     ///< write only; created, or truncated when it exists
            OPENMODE_APPEND = 3,        ///< write only at the end; created when missing
            OPENMODE_READWRITE = 4,     ///< read and write an existing file
            OPENMODE_READWRITE_NEW = 5, ///< read and write; created, or truncated when it exists
            OPENMODE_READAPPEND = 6,    ///< read anywhere, write at the end; created when missing
            OPENMODE_SWAP = 7           ///< as OPENMODE_READWRITE_NEW; the file is deleted when closed
        };

        /// The enumerator's name ("OPENMODE_SWAP", ...). Any other value ends the process.
        const char* ToString(FileOpenMode in_mode);
    }
}

#endif
