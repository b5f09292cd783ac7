// Processor facts and UUID texts.

#include "Tools/plat.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace Drovo::Support;

// Checks that the L2 cache size is -1 or positive, that successive UUID texts are well formed,
// distinct and ascending, and that temporary file names differ.
TEST(PlatTest, L2CacheSizeIsUnknownOrPositive)
{
    const int size = GetL2CacheSize();
    EXPECT_TRUE((-1 == size) || (size > 0)) << size;
}

TEST(PlatTest, UuidTextsAreWellFormedUniqueAndOrdered)
{
    std::set<std::string> seen;
    std::string previous;
    for (int i = 0; i < 5000; ++i)
    {
        const std::string uuid = GenerateUuidString();
        // Fatal on a mismatch, because the fixed indexes 14 and 19 below need the full length.
        ASSERT_EQ(36u, uuid.size());
        for (std::size_t position = 0; position < uuid.size(); ++position)
        {
            const char c = uuid[position];
            if ((8 == position) || (13 == position) || (18 == position) || (23 == position))
            {
                ASSERT_EQ('-', c) << uuid;
            }
            else
            {
                ASSERT_TRUE(((c >= '0') && (c <= '9')) || ((c >= 'a') && (c <= 'f'))) << uuid;
            }
        }
        EXPECT_EQ('7', uuid[14]) << uuid;                                         // version
        EXPECT_NE(std::string::npos, std::string("89ab").find(uuid[19])) << uuid; // variant
        EXPECT_TRUE(seen.insert(uuid).second) << uuid;
        // Lowercase hex sorts as text in numeric order, since '9' precedes 'a'; the empty first
        // value sorts before any UUID.
        EXPECT_LT(previous, uuid);
        previous = uuid;
    }
}

TEST(PlatTest, TempFileNames)
{
    const std::string name = MakeTempFileName();
    // 36 characters plus the four of ".tmp"; substr(36) would throw on a name shorter than 36.
    ASSERT_EQ(40u, name.size());
    EXPECT_EQ(".tmp", name.substr(36));
    EXPECT_NE(MakeTempFileName(), name);
}
