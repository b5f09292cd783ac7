// ICollator: three-way comparison of two values of character data in one encoding, under the
// collation that made it. Owned by whoever asked for it; one thread at a time.
#ifndef DROVO_DSI_CLIENT_ICOLLATOR_H
#define DROVO_DSI_CLIENT_ICOLLATOR_H

#include <cstdint>

namespace Drovo::DSI
{
    class ICollator
    {
    public:
        virtual ~ICollator() = default;

        // Negative, 0 or positive as the left value sorts before, with or after the right one.
        virtual int Compare(const void* in_string1, std::uint32_t in_length1, const void* in_string2,
                            std::uint32_t in_length2) = 0;
    };
}

#endif
