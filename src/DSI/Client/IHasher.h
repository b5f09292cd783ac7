// IHasher: turns one value of a column's type into a 64-bit hash, so that generic code can group
// and join values without knowing their type. Equal values hash alike under the column's
// collation; a null value pointer hashes to the seed. Owned by whoever asked for it.
#ifndef DROVO_DSI_CLIENT_IHASHER_H
#define DROVO_DSI_CLIENT_IHASHER_H

#include <cstdint>

namespace Drovo::DSI
{
    class IHasher
    {
    public:
        virtual ~IHasher() = default;

        virtual std::uint64_t Hash(const void* in_value, std::uint32_t in_length) = 0;
        virtual void SetSeed(std::uint32_t in_seed) = 0;
    };
}

#endif
