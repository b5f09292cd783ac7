/*
 * Checks the bounded copy helpers and the report written when one is misused. Copies that fit are
 * checked in place; calls that break a bound run as death tests, which expect exit status 7 and
 * match the report on stderr.
 */
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "Tools/bytecopy.h"
#include "Tools/tabort.h"

using namespace Drovo::Support;

TEST(BytecopyTest, CopiesWhenTheSourceFits)
{
    char destination[4] = {'x', 'x', 'x', 'x'};
    // Four bytes exactly fill the buffer and leave no room for a NUL, hence memcmp below.
    EXPECT_EQ(destination, bytecopy(destination, 4, "abcd", 4));
    EXPECT_EQ(0, std::memcmp(destination, "abcd", 4));
    EXPECT_EQ(destination, bytecopy(destination, 4, nullptr, 0));
}

TEST(BytecopyDeathTest, OneByteTooManyEndsTheProcessWithTheReport)
{
    char destination[4];
    EXPECT_EXIT(bytecopy(destination, 4, "abcde", 5), testing::ExitedWithCode(7),
                "TABORT called at bytecopy:[0-9]+ in .*bytecopy\\.h: Assertion failed: srclen <= dstsize\n"
                "(.|\n)*Current stack trace:\n(.|\n)*<END OF MODULE LIST>");
}

TEST(DrovoMemTest, BoundedCopiesAndMoves)
{
    char buffer[8] = "abcdefg";
    // Source and destination overlap by design. Six bytes move up by one and the NUL at index 7 is
    // not touched, so the text reads "aabcdef".
    Drovo::drovo_memmove(buffer + 1, sizeof(buffer) - 1, buffer, 6);
    EXPECT_STREQ("aabcdef", buffer);
    // The 8 bytes include the literal's NUL.
    Drovo::drovo_memcpy(buffer, sizeof(buffer), "1234567", 8);
    EXPECT_STREQ("1234567", buffer);
    // A zero count touches nothing, null pointers included.
    Drovo::drovo_memmove(nullptr, 0, nullptr, 0);
    Drovo::drovo_memcpy(buffer, 0, nullptr, 0);
}

TEST(DrovoMemDeathTest, OversizedOrNullArgumentsEndTheProcess)
{
    char buffer[4];
    EXPECT_EXIT(Drovo::drovo_memcpy(buffer, 4, "abcde", 5), testing::ExitedWithCode(7),
                "TABORT called at Drovo::drovo_memcpy:.*in_destSize = 4 < 5 = in_size_toCopy");
    EXPECT_EXIT(Drovo::drovo_memmove(buffer, 4, "abcde", 5), testing::ExitedWithCode(7),
                "Drovo::drovo_memmove:.*in_sizeToCopy=5 in_destSize=4");
    // One byte would fit, so it is the null source that ends the process here. "(nil)" is how
    // glibc prints a null pointer.
    EXPECT_EXIT({ Drovo::drovo_memmove(buffer, 4, nullptr, 1); }, testing::ExitedWithCode(7),
                "out_dest=0x[0-9a-f]+ in_src=\\(nil\\) in_sizeToCopy=1 in_destSize=4");
}

TEST(TAbortDeathTest, ReasonThatCannotBePrintedIsReplacedByTheArgumentText)
{
    // A reporter left without Print stands for a reason whose formatting threw.
    EXPECT_EXIT({ TAbortReporter reporter("Fn", "src/x.cpp", 12, "\"fmt\", value"); }, testing::ExitedWithCode(7),
                "TABORT called at Fn:12 in src/x.cpp: Exception occurred while attempting to print/trace "
                "\\[\"fmt\", value\\]");
}
