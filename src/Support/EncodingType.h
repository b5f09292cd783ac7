// Numbers of the character encodings that tag every buffer crossing the system's edges,
// and the length markers shared by the string type and its converters.
#ifndef DROVO_SUPPORT_ENCODINGTYPE_H
#define DROVO_SUPPORT_ENCODINGTYPE_H

#include <cstdint>

namespace Drovo::Support
{
    // Values 0..ENC_MAX index the converter-name table of ICUUtils; values 8..139 are named
    // there only (by their ICU converter name), so they have no enumerator of their own.
    enum EncodingType : std::int32_t
    {
        ENC_INVALID = -1, // no encoding: the answer for a name that matches none
        ENC_UTF8 = 0,
        ENC_UTF16_LE = 1, // the internal encoding of drovo_wstring
        ENC_UTF16_BE = 2,
        ENC_UTF32_LE = 3,
        ENC_UTF32_BE = 4,
        ENC_LATIN1 = 5, // ISO-8859-1, ICU "latin1"
        ENC_CP1252 = 6, // Windows code page 1252
        ENC_US_ASCII = 7,
        ENC_MAX = 140 // CESU-8, also the largest valid value
    };

    // Number of encodings with a converter name (0..ENC_MAX).
    inline constexpr std::int32_t ENC_COUNT = ENC_MAX + 1;

    // Length marker: the buffer is NUL-terminated and is to be measured.
    inline constexpr std::int32_t DROVO_NTS = -3;

    // Index marker: not found.
    inline constexpr std::int32_t DROVO_NPOS = -1;
}

#endif
