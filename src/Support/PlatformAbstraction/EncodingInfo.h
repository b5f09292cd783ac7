// Size facts of the encodings: code-unit width, worst-case code units per character, worst-case
// converted byte lengths, NUL-terminated lengths, and which encodings carry ASCII unchanged.
// Out-of-range values get the default row of each table (width 1, 2 units, not ASCII-compatible);
// only CheckEncodingType and GetEncodingType throw.
#ifndef DROVO_SUPPORT_ENCODINGINFO_H
#define DROVO_SUPPORT_ENCODINGINFO_H

#include "Support/EncodingType.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class EncodingInfo
    {
    public:
        EncodingInfo() = delete;

        // 2 for UTF-16, 4 for UTF-32, 1 for everything else.
        static std::uint8_t GetNumBytesInCodeUnit(EncodingType in_encoding);

        // Upper bound of code units one character may take (for sizing buffers).
        static std::uint8_t GetMaxCodeUnitsPerChar(EncodingType in_encoding);

        // GetNumBytesInCodeUnit * GetMaxCodeUnitsPerChar.
        static std::int32_t GetMaxBytesPerChar(EncodingType in_encoding);

        // in_numChars * GetMaxCodeUnitsPerChar, saturating at SIZE_MAX.
        static std::size_t GetMaxNumCodeUnits(std::size_t in_numChars, EncodingType in_encoding);

        // Worst-case byte length in the target of a source of in_byteLength bytes; the length
        // itself when both encodings are equal; SIZE_MAX when the bound would overflow.
        static std::size_t ConvertByteLength(std::size_t in_byteLength, EncodingType in_sourceEncoding,
                                             EncodingType in_targetEncoding);

        // Byte length of a NUL-terminated buffer (not null), terminator excluded. UTF-16 and
        // UTF-32 are scanned by whole code units up to a unit that is zero as a whole; every
        // other encoding up to the first zero byte.
        static std::int64_t GetNullTerminatedStringLength(const void* in_buffer, EncodingType in_encoding);

        // Throws ErrorException ("EncodingNotRecog") for any value outside 0..ENC_MAX.
        static void CheckEncodingType(EncodingType in_encoding);

        // True for 0..ENC_MAX.
        static bool IsValidEncodingType(EncodingType in_encoding);

        // True when US-ASCII text is byte-for-byte valid in the encoding.
        static bool IsAsciiCompatible(EncodingType in_encoding);

        // The encoding a name denotes (ICUUtils::GetEncodingEnum); throws "EncodingNotRecog".
        static EncodingType GetEncodingType(const std::string& in_name);
    };
}

#endif
