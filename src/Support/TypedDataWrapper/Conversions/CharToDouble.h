// Character text to C FLOAT or C DOUBLE. The text is trimmed of spaces (0x20 only); the words
// "inf".."INFINITY", "-inf".."-INFINITY" and "NaN" give the special values without a post;
// anything else must be one floating-point number as a whole. Subnormal results become +0.0;
// results beyond the target's range post "NumericValOutOfRange" (1 when the text starts with
// '-', else 0) and write nothing; bad text posts "InvalidCharValForCast". The target length is
// read (as the capacity for the special values' copy) and never written. A null target only
// checks and posts.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTODOUBLE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTODOUBLE_H

#include "Support/EncodingType.h"

#include <cstdint>

namespace Drovo::Support
{
    class IConversionListener;

    void ConvertCharToDouble(const char* in_text, std::uint64_t in_length, void* out_target,
                             const std::int64_t* in_targetLength, IConversionListener* in_listener, bool in_isDouble);

    // Wide text is narrowed first (NarrowedText); a character above 255 posts
    // "InvalidCharValForCast".
    void ConvertWCharToDouble(const void* in_text, std::int64_t in_lengthInBytes, EncodingType in_encoding,
                              void* out_target, const std::int64_t* in_targetLength, IConversionListener* in_listener,
                              bool in_isDouble);
}

#endif
