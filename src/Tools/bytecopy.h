// Bounded byte copies shared by the Tools library and the Support layer.
// Every copy checks the destination's size first and ends the process (TABORT)
// rather than writing past it: these guard programming errors, never input.
#ifndef DROVO_TOOLS_BYTECOPY_H
#define DROVO_TOOLS_BYTECOPY_H

#include <cstddef>
#include <cstring>

#include "Tools/tabort.h"

namespace Drovo::Support
{
    // Copies in_srclen bytes to dst and returns dst; ends the process when they do not fit.
    // The regions must not overlap.
    inline void* bytecopy(void* dst, size_t dstsize, const void* src, size_t srclen)
    {
        if (!(srclen <= dstsize))
        {
            TABORT("Assertion failed: %s", "srclen <= dstsize");
        }
        if (0 < srclen)
        {
            std::memcpy(dst, src, srclen);
        }
        return dst;
    }
}

namespace Drovo
{
    // Copies in_sizeToCopy bytes; ends the process when in_destSize is smaller. No overlap.
    void drovo_memcpy(void* out_dest, size_t in_destSize, const void* in_src, size_t in_sizeToCopy);

    // Moves in_sizeToCopy bytes (overlap allowed). A zero count does nothing; a null pointer
    // (errno EINVAL) or a destination that is too small (errno ERANGE) ends the process.
    void drovo_memmove(void* out_dest, size_t in_destSize, const void* in_src, size_t in_sizeToCopy);
}

#endif
