// The first step of every numeric text parse: skip leading spaces and read one optional sign.
// The cursor and the remaining length belong to the caller and are advanced in place, so that
// the caller's digit parsing continues right after the sign. Only the space (0x20) is a blank;
// tabs and other white space are left for the caller to reject. At most one sign is consumed.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_READSIGN_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_READSIGN_H

#include <cstdint>

namespace Drovo::Support
{
    // A position in narrow text; m_position is the next character to read.
    struct NarrowTextCursor
    {
        const char* m_position;
    };

    // True when the value is to be taken as non-negative, false when a '-' was read. A remaining
    // length of 0 consumes nothing. io_remainingLength must not be null.
    bool ReadSign(NarrowTextCursor& io_cursor, std::uint64_t* io_remainingLength);
}

#endif
