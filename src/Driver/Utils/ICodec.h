// ICodec: turns a stored secret text (the "_Enc" twin of a setting) back into its plain value.
#ifndef DROVO_DRIVER_UTILS_ICODEC_H
#define DROVO_DRIVER_UTILS_ICODEC_H

#include <string>

namespace Drovo::Kevra
{
    class ICodec
    {
    public:
        virtual ~ICodec() = default;

        // The plain text of a stored text; an empty stored text gives an empty result. A text that
        // cannot be decoded raises the codec's error.
        virtual std::string Decode(const std::string& in_stored) = 0;
    };
}

#endif
