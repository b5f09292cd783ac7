/*
 * Checks the 128-bit MurmurHash3 and the form that returns only its first 64-bit half: both must
 * agree, and length, seed and bytes must matter while the address must not.
 */
#include "Support/TypedDataWrapper/MurmurHash3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace Drovo::Support;

TEST(MurmurHash3, EmptyInputAndSeeds)
{
    // Both start at 1, so the zeros expected below prove that the call wrote them.
    std::uint64_t first = 1;
    std::uint64_t second = 1;
    // With no bytes and seed 0 every mixing step keeps zero.
    MurmurHash3_x64_128("", 0, 0, first, second);
    EXPECT_EQ(0U, first);
    EXPECT_EQ(0U, second);
    MurmurHash3_x64_128("hello", 5, 0, first, second);
    EXPECT_EQ(first, MurmurHash3_x64_128_First("hello", 5, 0));
    EXPECT_NE(first, second);
    EXPECT_NE(first, MurmurHash3_x64_128_First("hello", 5, 1));
    EXPECT_NE(0U, MurmurHash3_x64_128_First("", 0, 1));
}

TEST(MurmurHash3, DependsOnBytesNotOnAddress)
{
    const std::string text = "The quick brown fox jumps over the lazy dog, twice over.";
    // With the buffer aligned to 16, offsets 1 to 7 are sure to be misaligned for 8-byte reads.
    // The largest copy, 56 bytes at offset 7, ends at byte 63.
    alignas(16) char buffer[128];
    for (std::size_t length = 0; length <= text.size(); ++length)
    {
        const std::uint64_t reference = MurmurHash3_x64_128_First(text.data(), length, 42);
        for (std::size_t offset = 1; offset < 8; ++offset)
        {
            std::memcpy(buffer + offset, text.data(), length);
            EXPECT_EQ(reference, MurmurHash3_x64_128_First(buffer + offset, length, 42)) << length << "@" << offset;
        }
        if (0 < length)
        {
            // Every tail length reaches the hash: dropping the last byte changes it.
            EXPECT_NE(reference, MurmurHash3_x64_128_First(text.data(), length - 1, 42)) << length;
        }
    }
}
