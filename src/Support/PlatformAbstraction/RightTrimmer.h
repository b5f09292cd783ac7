// Removes trailing blanks (space and horizontal tab) from character data in any encoding.
// ASCII-compatible single-byte encodings, UTF-8, UTF-16 and UTF-32 are trimmed in place (the
// result points into the input); every other encoding is decoded, trimmed and encoded again into
// a buffer owned by the trimmer, valid until its next call. A trimmer serves one thread.
#ifndef DROVO_SUPPORT_RIGHTTRIMMER_H
#define DROVO_SUPPORT_RIGHTTRIMMER_H

#include "Support/EncodingType.h"

#include <cstdint>
#include <memory>
#include <utility>

namespace Drovo::Support
{
    class RightTrimmer
    {
    public:
        // Pointer to the trimmed bytes and their length in bytes.
        using Result = std::pair<const void*, std::uint32_t>;

        virtual ~RightTrimmer() = default;

        // A null pointer or a zero length gives a length of 0.
        virtual Result RightTrim(const void* in_data, std::uint32_t in_lengthInBytes) = 0;

        // A trimmer for the encoding (which must not be ENC_INVALID), owned by the caller.
        static std::unique_ptr<RightTrimmer> Create(EncodingType in_encoding);

    protected:
        RightTrimmer() = default;
    };
}

#endif
