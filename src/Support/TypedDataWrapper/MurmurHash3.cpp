/*
 * Folds a byte range into two 64-bit lanes and hands back both, or just the first. Whole 16-byte
 * blocks go in one after another, eight bytes to each lane, and each lane also absorbs the other.
 * The leftover bytes follow, then the length, and a closing mix spreads both lanes over each
 * other. Nothing is kept between calls, so changing a constant, a shift or the step order changes
 * the resulting hashes.
 */
#include "Support/TypedDataWrapper/MurmurHash3.h"

namespace Drovo::Support
{
    namespace
    {
        constexpr std::uint64_t C1 = 0x87c37b91114253d5ULL;
        constexpr std::uint64_t C2 = 0x4cf5ad432745937fULL;

        // in_bits must lie in 1..63; with 0 the right shift would be by 64, which is undefined.
        inline std::uint64_t RotateLeft(std::uint64_t in_value, int in_bits)
        {
            return (in_value << in_bits) | (in_value >> (64 - in_bits));
        }

        // Byte by byte, so neither the host's byte order nor the data's alignment matters.
        inline std::uint64_t ReadLittleEndian64(const std::uint8_t* in_bytes)
        {
            std::uint64_t value = 0;
            for (int i = 7; 0 <= i; --i)
            {
                value = (value << 8) | in_bytes[i];
            }
            return value;
        }

        inline std::uint64_t FinalMix(std::uint64_t in_value)
        {
            in_value ^= in_value >> 33;
            in_value *= 0xff51afd7ed558ccdULL;
            in_value ^= in_value >> 33;
            in_value *= 0xc4ceb93fe53c52bdULL;
            in_value ^= in_value >> 33;
            return in_value;
        }

        inline std::uint64_t MixFirst(std::uint64_t in_block)
        {
            return RotateLeft(in_block * C1, 31) * C2;
        }

        inline std::uint64_t MixSecond(std::uint64_t in_block)
        {
            return RotateLeft(in_block * C2, 33) * C1;
        }
    }

    void MurmurHash3_x64_128(const void* in_data, std::size_t in_length, std::uint32_t in_seed,
                             std::uint64_t& out_first, std::uint64_t& out_second)
    {
        const std::uint8_t* bytes = static_cast<const std::uint8_t*>(in_data);
        const std::size_t blockCount = in_length / 16;
        std::uint64_t h1 = in_seed;
        std::uint64_t h2 = in_seed;

        for (std::size_t i = 0; i < blockCount; ++i)
        {
            const std::uint8_t* block = bytes + (16 * i);
            h1 ^= MixFirst(ReadLittleEndian64(block));
            // The first lane takes the second as the previous block left it, while the second then
            // takes the updated first, so the two updates cannot be swapped.
            h1 = RotateLeft(h1, 27) + h2;
            h1 = (h1 * 5) + 0x52dce729;
            h2 ^= MixSecond(ReadLittleEndian64(block + 8));
            h2 = RotateLeft(h2, 31) + h1;
            h2 = (h2 * 5) + 0x38495ab5;
        }

        // The last 1..15 bytes: bytes 8..14 feed the second lane, bytes 0..7 the first.
        const std::uint8_t* tail = bytes + (16 * blockCount);
        const std::size_t tailLength = in_length & 15U;
        std::uint64_t k1 = 0;
        std::uint64_t k2 = 0;
        // With 11 tail bytes, i runs 11, 10, 9 and places bytes 10, 9, 8 at shifts 16, 8, 0.
        for (std::size_t i = tailLength; 8 < i; --i)
        {
            k2 ^= static_cast<std::uint64_t>(tail[i - 1]) << (8 * (i - 9));
        }
        if (8 < tailLength)
        {
            h2 ^= MixSecond(k2);
        }
        for (std::size_t i = (8 < tailLength) ? 8 : tailLength; 0 < i; --i)
        {
            k1 ^= static_cast<std::uint64_t>(tail[i - 1]) << (8 * (i - 1));
        }
        if (0 < tailLength)
        {
            h1 ^= MixFirst(k1);
        }

        // Missing tail bytes count as zeros, so without the length a text and the same text plus a
        // zero byte could hash alike.
        h1 ^= static_cast<std::uint64_t>(in_length);
        h2 ^= static_cast<std::uint64_t>(in_length);
        h1 += h2;
        h2 += h1;
        h1 = FinalMix(h1);
        h2 = FinalMix(h2);
        h1 += h2;
        h2 += h1;
        out_first = h1;
        out_second = h2;
    }

    // The second half cannot be skipped, because the closing steps add it into the first.
    std::uint64_t MurmurHash3_x64_128_First(const void* in_data, std::size_t in_length, std::uint32_t in_seed)
    {
        std::uint64_t first = 0;
        std::uint64_t second = 0;
        MurmurHash3_x64_128(in_data, in_length, in_seed, first, second);
        return first;
    }
}
