#pragma once
/* Table-driven conversion between seven fixed character encodings over Tools byte buffers,
 * without ICU. A converter reads its source from get to put (advancing get) and writes its
 * target at put without ever growing it: size the target with dviconv_max. Malformed input is
 * replaced (U+FFFD, or 0x1A in single-byte targets), never reported. */

#include <stdint.h>

#include "Tools/buf.h"

namespace Drovo::Support
{
    /* Encoding types; numbered like the first seven EncodingType values. */
    enum
    {
        DVICONV_UTF8 = 0,
        DVICONV_UTF16LE = 1,
        DVICONV_UTF16BE = 2,
        DVICONV_UTF32LE = 3,
        DVICONV_UTF32BE = 4,
        DVICONV_LATIN1 = 5,
        DVICONV_CP1252 = 6,
        DVICONV_TYPE_COUNT = 7
    };

/* Flags. FINAL: the source holds the end of the input, so a cut character is replaced rather
 * than left for more input. STRICT: decode UTF-8 by the Unicode well-formedness rules. */
#define DVICONV_FINAL 1u
#define DVICONV_STRICT 2u

/* Converter results. */
#define DVICONV_OK 0
#define DVICONV_INVALID (-1) /* reserved for callers; no converter returns it */
#define DVICONV_INCOMPLETE (-2)
#define DVICONV_FULL (-3)

    typedef int32_t (*dviconv_t)(buf* in_src, buf* io_dst, uint32_t in_flags);

    /* The type of an encoding name (ASCII case ignored), or -1. */
    int dviconv_type(const char* in_name);

    /* The converter for the pair, or null when unsupported or out of range. */
    dviconv_t dviconv_fn(int in_src, int in_dst);

    /* Worst-case output bytes for in_len input bytes, or -1 (bad type, overflow, above INT32_MAX). */
    int32_t dviconv_max(int in_src, int in_dst, uint64_t in_len);

    /* Appends the substitution sequence of the type, growing the buffer when needed. Returns 0. */
    int dviconv_sub(int in_dst, buf* io_out);
}
