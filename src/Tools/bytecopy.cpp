/*
 * Copies raw bytes between two regions the caller supplies, first checking the count against the
 * destination's capacity and ending the process through TABORT_NAMED, before a single byte is
 * written, when it does not fit.
 */
#include "Tools/bytecopy.h"

#include <cerrno>
#include <cstring>

namespace Drovo
{
    void drovo_memcpy(void* out_dest, size_t in_destSize, const void* in_src, size_t in_sizeToCopy)
    {
        if (in_sizeToCopy > in_destSize)
        {
            TABORT_NAMED("Drovo::drovo_memcpy", "in_destSize = %zu < %zu = in_size_toCopy", in_destSize, in_sizeToCopy);
        }
        // std::memcpy with a null pointer is undefined even for no bytes, so an empty copy skips
        // the call.
        if (0 < in_sizeToCopy)
        {
            std::memcpy(out_dest, in_src, in_sizeToCopy);
        }
    }

    void drovo_memmove(void* out_dest, size_t in_destSize, const void* in_src, size_t in_sizeToCopy)
    {
        // Tested before the pointers, so an empty move may carry null regions.
        if (0 == in_sizeToCopy)
        {
            return;
        }
        // Linux has no invalid-parameter handler to consult: errno records the reason for
        // whoever inspects the dying process, and the report follows.
        if ((nullptr == out_dest) || (nullptr == in_src) || (in_destSize < in_sizeToCopy))
        {
            errno = ((nullptr == out_dest) || (nullptr == in_src)) ? EINVAL : ERANGE;
            TABORT_NAMED("Drovo::drovo_memmove", "out_dest=%p in_src=%p in_sizeToCopy=%zu in_destSize=%zu", out_dest,
                         in_src, in_sizeToCopy, in_destSize);
        }
        std::memmove(out_dest, in_src, in_sizeToCopy);
    }
}
