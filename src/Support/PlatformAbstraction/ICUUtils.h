// The meeting point of EncodingType values and ICU converter names: the converter name of each
// encoding, and the encoding a user- or platform-supplied name denotes.
#ifndef DROVO_SUPPORT_ICUUTILS_H
#define DROVO_SUPPORT_ICUUTILS_H

#include "Support/EncodingType.h"

#include <cstddef>
#include <string>

namespace Drovo::Support
{
    class ICUUtils
    {
    public:
        ICUUtils() = delete;

        // Number of names in the name map: one per encoding plus twelve aliases.
        static constexpr std::size_t NUM_ENCODING_NAMES = static_cast<std::size_t>(ENC_COUNT) + 12;

        // The ICU converter name of the encoding, valid for the life of the process.
        // A value outside 0..ENC_MAX ends the process.
        static const char* GetEncoding(EncodingType in_encType);

        // The encoding a name denotes, compared without regard to ASCII case; names that are not
        // in the map are tried through their ICU aliases, in ICU's order. Throws ErrorException
        // ("EncodingNotRecog") when nothing matches; never returns ENC_INVALID.
        static EncodingType GetEncodingEnum(const std::string& in_name);

        // Map lookup only: the encoding or ENC_INVALID.
        static EncodingType GetEncodingEnum_Internal(const std::string& in_name);

        // The encoding of ICU's default converter name; throws as GetEncodingEnum does.
        static EncodingType GetDefaultEncoding();
    };
}

#endif
