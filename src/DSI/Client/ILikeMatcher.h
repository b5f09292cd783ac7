// ILikeMatcher: a compiled LIKE pattern that answers, for one value given as bytes in the
// pattern's encoding, whether the value matches. Matchers are immutable once built.
#ifndef DROVO_DSI_CLIENT_ILIKEMATCHER_H
#define DROVO_DSI_CLIENT_ILIKEMATCHER_H

#include <cstdint>

namespace Drovo::DSI
{
    class ILikeMatcher
    {
    public:
        virtual ~ILikeMatcher() = default;

        // in_value holds in_length bytes (may be null when in_length is 0). Never throws.
        virtual bool Match(const void* in_value, std::int32_t in_length) const = 0;
    };
}

#endif
