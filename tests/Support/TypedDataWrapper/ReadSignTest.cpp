/*
 * Checks how ReadSign moves a cursor and a count of remaining characters past leading spaces and
 * at most one sign. A table gives the text, the count and the expected movement, and a second test
 * covers a count of zero, where nothing may move.
 */
#include "Support/TypedDataWrapper/ReadSign.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;

TEST(ReadSign, SkipsSpacesAndReadsOneSign)
{
    struct Case
    {
        std::string text;
        std::uint64_t length;
        bool nonNegative;
        // Spaces plus the sign, so "  -12" gives 2 + 1 = 3 and leaves 5 - 3 = 2 characters.
        std::size_t consumed;
    };
    const Case cases[] = {
        {"  -12", 5, false, 3},
        {"+7", 2, true, 1},
        {"   ", 3, true, 3},
        {"--5", 3, false, 1},
        {"\t-5", 3, true, 0},
        {"42", 2, true, 0},
        // The counter, not the text, bounds the scan: a sign beyond it is not read.
        {"  -1", 2, true, 2},
        {" +", 2, true, 2},
    };
    for (const Case& c : cases)
    {
        NarrowTextCursor cursor{c.text.c_str()};
        std::uint64_t remaining = c.length;
        EXPECT_EQ(c.nonNegative, ReadSign(cursor, &remaining)) << '"' << c.text << '"';
        EXPECT_EQ(c.text.c_str() + c.consumed, cursor.m_position) << '"' << c.text << '"';
        EXPECT_EQ(c.length - c.consumed, remaining) << '"' << c.text << '"';
    }
}

TEST(ReadSign, ZeroLengthChangesNothing)
{
    const char* text = "-1";
    NarrowTextCursor cursor{text};
    std::uint64_t remaining = 0;
    EXPECT_TRUE(ReadSign(cursor, &remaining));
    EXPECT_EQ(text, cursor.m_position);
    EXPECT_EQ(0U, remaining);
}
