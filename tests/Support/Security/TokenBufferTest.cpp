// Token buffers: copies in, reuse of an array of the same length, release on clear and move, and
// the wipe that runs before bytes are released.
#include "Support/Security/TokenBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

using Drovo::Support::TokenBuffer;
using Drovo::Support::WipeMemory;

namespace
{
    // Builds the string straight from the pointer, so the token must hold bytes; the tests check
    // emptied buffers with HasBytes instead.
    std::string Text(const TokenBuffer& in_token)
    {
        return std::string(reinterpret_cast<const char*>(in_token.GetBytes()), in_token.GetLength());
    }

    TEST(TokenBufferTest, AssignReusesAnArrayOfTheSameLengthAndReplacesOthers)
    {
        TokenBuffer token("abcd", 4);
        const std::uint8_t* first = token.GetBytes();

        token.Assign("wxyz", 4);
        // An equal address shows that the four new bytes went into the existing array.
        EXPECT_EQ(first, token.GetBytes());
        EXPECT_EQ("wxyz", Text(token));

        // Six bytes do not fit the array of four. The address is not compared, since an allocator
        // may return any.
        token.Assign("longer", 6);
        EXPECT_EQ(6u, token.GetLength());
        EXPECT_EQ("longer", Text(token));

        token.Clear();
        EXPECT_FALSE(token.HasBytes());
        EXPECT_EQ(0u, token.GetLength());
    }

    TEST(TokenBufferTest, ALengthWithoutBytesIsEmptyAndMovesLeaveTheSourceEmpty)
    {
        TokenBuffer lengthOnly(nullptr, 12);
        EXPECT_FALSE(lengthOnly.HasBytes());
        // The length given is kept without bytes, so HasBytes, not GetLength, tells whether there
        // is something to read.
        EXPECT_EQ(12u, lengthOnly.GetLength());

        TokenBuffer source("tok", 3);
        TokenBuffer moved(std::move(source));
        EXPECT_FALSE(source.HasBytes());
        EXPECT_EQ(0u, source.GetLength());
        EXPECT_EQ("tok", Text(moved));

        // Starts with bytes of its own so that the move has something to replace.
        TokenBuffer target("old", 3);
        target = std::move(moved);
        EXPECT_EQ("tok", Text(target));
        EXPECT_FALSE(moved.HasBytes());
    }

    TEST(TokenBufferTest, WipeOverwritesEveryByte)
    {
        std::array<unsigned char, 8> secret = {1, 2, 3, 4, 5, 6, 7, 8};
        WipeMemory(secret.data(), secret.size());
        EXPECT_EQ((std::array<unsigned char, 8>{}), secret);
        // Passes if it merely returns: null is accepted even with a non-zero length.
        WipeMemory(nullptr, 5);
    }
}
