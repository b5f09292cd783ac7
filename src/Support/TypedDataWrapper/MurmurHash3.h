// MurmurHash3 in its x64 128-bit form (Austin Appleby's public-domain algorithm), over bytes
// read little-endian whatever their address, so that equal bytes hash alike wherever they lie.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_MURMURHASH3_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_MURMURHASH3_H

#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    // Both 64-bit halves; both start from in_seed.
    void MurmurHash3_x64_128(const void* in_data, std::size_t in_length, std::uint32_t in_seed,
                             std::uint64_t& out_first, std::uint64_t& out_second);

    // The first 64-bit half, the hash used for grouping typed values.
    std::uint64_t MurmurHash3_x64_128_First(const void* in_data, std::size_t in_length, std::uint32_t in_seed);
}

#endif
