/*
 * Checks the cast of 32-bit values to 16 bits and the four range checks it reports on the way.
 * Each table row gives a value, the result it must wrap to and the outcome of the checks; the cast
 * hands its checks to the callback Record, which stores them in s_checks for the test to compare.
 * As that list is global, it has to be emptied before each cast.
 */
#include "ODBC/CInterface/NarrowingCast.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace
{
    struct Check
    {
        bool m_passed;
        std::string m_message;
    };

    std::vector<Check> s_checks;

    void Record(bool in_passed, const char* in_functionName, std::int32_t in_line, std::int64_t, const char* in_file,
                const char* in_message)
    {
        EXPECT_STREQ("SQLSetCursorName", in_functionName);
        EXPECT_STREQ("cursor.cpp", in_file);
        EXPECT_EQ(42, in_line);
        s_checks.push_back({in_passed, in_message});
    }

    struct Case
    {
        std::int32_t m_value;
        std::int16_t m_result;
        // Passed flags of the four checks, in order.
        bool m_passed[4];
    };

    TEST(NarrowingCastTest, TheFourChecksFailExactlyOutsideTheSixteenBitRange)
    {
        // The second and third check fail where the cut changes the sign: -65536 turns into 0 and
        // 65535 into -1. 65536 becomes 0 and -65537 becomes -1 without such a change, so the
        // fourth check alone catches them.
        const Case cases[] = {
            {0, 0, {true, true, true, true}},
            {32767, 32767, {true, true, true, true}},
            {-32768, -32768, {true, true, true, true}},
            {-1, -1, {true, true, true, true}},
            {32768, -32768, {true, true, false, false}},
            {65535, -1, {true, true, false, false}},
            {65536, 0, {true, true, true, false}},
            {-32769, 32767, {true, false, true, false}},
            {-65536, 0, {true, false, true, false}},
            {-65537, -1, {true, true, true, false}},
        };
        for (const Case& entry : cases)
        {
            s_checks.clear();
            const std::int16_t result = Drovo::ODBC::NarrowingCast<std::int16_t, std::int32_t>(
                entry.m_value, &Record, "SQLSetCursorName", "cursor.cpp", 42);
            EXPECT_EQ(entry.m_result, result) << entry.m_value;
            ASSERT_EQ(4u, s_checks.size());
            for (std::size_t i = 0; i < 4; ++i)
            {
                EXPECT_EQ(entry.m_passed[i], s_checks[i].m_passed) << entry.m_value << " check " << i;
            }
            const bool inRange = (-32768 <= entry.m_value) && (entry.m_value <= 32767);
            EXPECT_EQ(inRange, s_checks[1].m_passed && s_checks[2].m_passed && s_checks[3].m_passed) << entry.m_value;
        }
        // The list still holds the checks of the last row, where the first three passed, so the
        // texts arrive for passed checks too.
        EXPECT_EQ("trying to assign a negative number to an unsigned type.", s_checks[0].m_message);
        EXPECT_EQ("due to being outside the minimum bound of the new type.", s_checks[1].m_message);
        EXPECT_EQ("due to being outside the maximum bound of the new type.", s_checks[2].m_message);
        EXPECT_EQ("due to being outside the bound of the new type.", s_checks[3].m_message);
    }
}
