/*
 * Advances the caller's cursor and remaining length together past leading spaces and one optional
 * sign, checking the length before each read so that the text needs no NUL.
 */
#include "Support/TypedDataWrapper/ReadSign.h"

namespace Drovo::Support
{
    bool ReadSign(NarrowTextCursor& io_cursor, std::uint64_t* io_remainingLength)
    {
        if (0 == *io_remainingLength)
        {
            return true;
        }
        while ((0 < *io_remainingLength) && (' ' == *io_cursor.m_position))
        {
            ++io_cursor.m_position;
            --*io_remainingLength;
        }
        if (0 == *io_remainingLength)
        {
            // Text of spaces alone counts as non-negative, with nothing left to parse.
            return true;
        }
        const char current = *io_cursor.m_position;
        if (('-' == current) || ('+' == current))
        {
            ++io_cursor.m_position;
            --*io_remainingLength;
            return '+' == current;
        }
        return true;
    }
}
