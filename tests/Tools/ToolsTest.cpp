/*
 * Checks the general helpers for text, numbers, dates, keys, files and the environment. Pure
 * functions are run through tables, and the file helpers work inside a temporary folder of each
 * test. Calls that change the environment or end the process run in a child, whose exit status
 * carries the verdict back.
 */
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Tools/ToolsTestSupport.h"
#include "Tools/tools.h"

using namespace Drovo::Support;

TEST(ToolsTest, SplitDropsEmptyItems)
{
    struct Case
    {
        const char* m_text;
        const char* m_delimiters;
        std::vector<std::string> m_items;
    };
    // Each character of the delimiter text separates on its own, so ",,a;b,," with ",;" gives just
    // "a" and "b".
    const Case cases[] = {
        {"a b  c", " ", {"a", "b", "c"}}, {",,a;b,,", ",;", {"a", "b"}}, {"", ",", {}}, {",,,", ",", {}},
        {"whole", ",", {"whole"}},
    };
    for (const Case& c : cases)
    {
        // The list starts with an entry to show that split appends and does not clear what the
        // caller already has.
        std::vector<std::string> items = {"kept"};
        EXPECT_EQ(0, split(c.m_text, items, c.m_delimiters));
        std::vector<std::string> expected = {"kept"};
        expected.insert(expected.end(), c.m_items.begin(), c.m_items.end());
        EXPECT_EQ(expected, items) << c.m_text;
    }
}

TEST(ToolsTest, NumcommasGroupsThousands)
{
    struct Case
    {
        uint64_t m_value;
        const char* m_text;
    };
    const Case cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1,000"},
        {123456, "123,456"},
        {1234567, "1,234,567"},
        {UINT64_MAX, "18,446,744,073,709,551,615"},
    };
    for (const Case& c : cases)
    {
        // The largest 64-bit value takes 20 digits, 6 commas and the NUL, which is exactly 27
        // bytes.
        char buffer[27];
        EXPECT_EQ(static_cast<int32_t>(std::strlen(c.m_text)), numcommas(buffer, c.m_value));
        EXPECT_STREQ(c.m_text, buffer);
    }
    // UINT32_MAX needs 10 digits, 3 commas and the NUL: 14 bytes.
    char small[14];
    EXPECT_EQ(13, numcommas(small, UINT32_MAX));
    EXPECT_STREQ("4,294,967,295", small);
}

TEST(ToolsTest, BsnprintfReportsCutText)
{
    char buffer[6];
    // Five characters and the NUL fill the buffer. One more gives -1, but the buffer still holds
    // the first five, terminated. With size 0 even an empty text fails, as there is no room for
    // the NUL.
    EXPECT_EQ(5, bsnprintf(buffer, sizeof(buffer), "%s", "abcde"));
    EXPECT_EQ(-1, bsnprintf(buffer, sizeof(buffer), "%s", "abcdef"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(-1, bsnprintf(buffer, 0, "%s", ""));
}

TEST(ToolsTest, DayNumbersAndDatesConvertBothWays)
{
    struct Case
    {
        int64_t m_day;
        int m_year; // since 1900
        int m_month;
        int m_dayOfMonth;
        int m_dayOfYear;
        int m_weekday;
    };
    // Day 0 is 1 January 1900; months, days of the year and weekdays count from 0, with Sunday as
    // 0. Day 59 is 31 + 28 days on, so it is already 1 March in 1900, while in 2000 the same day
    // of the year is 29 February. The weekday is (day + 1) modulo 7, which gives 0 for day -1, so
    // negative days must not be mirrored around zero.
    const Case cases[] = {
        {0, 0, 0, 1, 0, 1},                                   // Monday, 1 January 1900
        {59, 0, 2, 1, 59, 4},                                 // 1900 has no 29 February
        {25567, 70, 0, 1, 0, 4},                              // Thursday, 1 January 1970
        {36583, 100, 1, 29, 59, 2},                           // 2000 is a leap year
        {36584, 100, 2, 1, 60, 3},  {45656, 125, 0, 1, 0, 3}, // 1 January 2025, a Wednesday
        {-1, -1, 11, 31, 364, 0},                             // Sunday, 31 December 1899
    };
    for (const Case& c : cases)
    {
        struct tm date = {};
        EXPECT_EQ(c.m_dayOfMonth, daytodate(&date, c.m_day)) << c.m_day;
        EXPECT_EQ(c.m_year, date.tm_year) << c.m_day;
        EXPECT_EQ(c.m_month, date.tm_mon) << c.m_day;
        EXPECT_EQ(c.m_dayOfMonth, date.tm_mday) << c.m_day;
        EXPECT_EQ(c.m_dayOfYear, date.tm_yday) << c.m_day;
        EXPECT_EQ(c.m_weekday, date.tm_wday) << c.m_day;
        // Feeds the date just filled in back through the reverse conversion, for days before 1900
        // too.
        EXPECT_EQ(c.m_day, datetoday(&date)) << c.m_day;
    }
}

TEST(ToolsTest, CompositeKeysCompareByPartThenLength)
{
    const counted_str ab[] = {{"ab", 2}, {"x", 1}};
    const counted_str abc[] = {{"abc", 3}, {"a", 1}};
    const counted_str ac[] = {{"ac", 2}, {"a", 1}};
    const counted_str abY[] = {{"ab", 2}, {"y", 1}};
    const counted_str nullFirst[] = {{nullptr, -1}, {"x", 1}};
    EXPECT_EQ(0, keycmp(2, nullptr, ab, ab));
    // The first part that differs decides: "ab" sorts before "abc" although the second parts, "x"
    // and "a", are the other way round. Later parts count only on a tie, as with abY.
    EXPECT_EQ(-1, keycmp(2, nullptr, ab, abc));
    EXPECT_EQ(1, keycmp(2, nullptr, abc, ab));
    EXPECT_EQ(-1, keycmp(2, nullptr, ab, ac));
    EXPECT_EQ(-1, keycmp(2, nullptr, ab, abY));
    EXPECT_EQ(1, keycmp(2, nullptr, nullFirst, ab));
    // One flag for each part. By default a null sorts last; the 1 puts it first for part 0, which
    // turns the result around.
    const int32_t nullsFirst[] = {1, 0};
    EXPECT_EQ(-1, keycmp(2, nullsFirst, nullFirst, ab));
    EXPECT_EQ(0, keycmp(2, nullptr, nullFirst, nullFirst));
    // Adds up the part lengths, 2 + 1. A null part's -1 counts as 0, so the second key gives 1 and
    // not 0.
    EXPECT_EQ(3, keylen(ab, 2));
    EXPECT_EQ(1, keylen(nullFirst, 2));
}

TEST(ToolsTest, FileHelpersListTimeAndRemoveTrees)
{
    DrovoTest::TempFolder folder;
    const std::string tree = folder.Path("tree");
    ASSERT_EQ(0, mkdir(tree.c_str(), 0700));
    ASSERT_EQ(0, mkdir((tree + "/sub").c_str(), 0700));
    DrovoTest::WriteFile(tree + "/a.txt", "a");
    DrovoTest::WriteFile(tree + "/sub/b.txt", "b");

    EXPECT_TRUE(isdir(tree.c_str()));
    EXPECT_FALSE(isdir((tree + "/a.txt").c_str()));
    EXPECT_FALSE(isdir(folder.Path("missing").c_str()));

    std::vector<std::string> names;
    listfiles(tree.c_str(), names);
    // The order of directory entries is not defined, so the names are sorted before they are
    // compared. They are bare names from the top level only: "sub" is listed, its b.txt is not.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"a.txt", "sub"}), names);
    names.clear();
    // A pattern in the last part of the path filters the names; one that matches nothing leaves
    // the list empty.
    listfiles((tree + "/*.txt").c_str(), names);
    EXPECT_EQ((std::vector<std::string>{"a.txt"}), names);
    names.clear();
    listfiles((tree + "/*.none").c_str(), names);
    EXPECT_TRUE(names.empty());

    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (char letter : {'m', 'A', 'c'})
    {
        const int64_t stamp = filetime((tree + "/a.txt").c_str(), letter);
        // The file was written moments ago, so each of its times must be near now; a minute leaves
        // room for a slow machine. The capital 'A' shows that upper case is accepted.
        EXPECT_LE(std::llabs(now - stamp), 60) << letter;
    }
    // An unknown letter gives -1, but a missing file gives 0, so callers must tell the two apart.
    EXPECT_EQ(-1, filetime((tree + "/a.txt").c_str(), 'x'));
    EXPECT_EQ(0, filetime(folder.Path("missing").c_str(), 'm'));

    EXPECT_EQ(0, rmtree(tree.c_str()));
    EXPECT_NE(0, access(tree.c_str(), F_OK));
    // The tree is already gone, so a second removal reports failure.
    EXPECT_EQ(-1, rmtree(tree.c_str()));
}

TEST(ToolsTest, RmtreeRemovesLinksWithoutFollowingThem)
{
    DrovoTest::TempFolder folder;
    const std::string outside = folder.Path("outside");
    ASSERT_EQ(0, mkdir(outside.c_str(), 0700));
    DrovoTest::WriteFile(outside + "/precious", "keep");
    const std::string tree = folder.Path("tree");
    ASSERT_EQ(0, mkdir(tree.c_str(), 0700));
    // If rmtree followed this link, it would delete the file in "outside", which the last check
    // reads back.
    ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/link").c_str()));
    EXPECT_EQ(0, rmtree(tree.c_str()));
    EXPECT_NE(0, access(tree.c_str(), F_OK));
    EXPECT_EQ("keep", DrovoTest::ReadFile(outside + "/precious"));
}

TEST(ToolsTest, FopenfFormatsThePath)
{
    DrovoTest::TempFolder folder;
    FILE* file = fopenf("w", "%s/file-%d.txt", folder.Path().c_str(), 7);
    ASSERT_NE(nullptr, file);
    std::fclose(file);
    EXPECT_EQ(0, access(folder.Path("file-7.txt").c_str(), F_OK));
    // Cleared so that the ENOENT below can only come from the failed open.
    errno = 0;
    EXPECT_EQ(nullptr, fopenf("r", "%s/missing/%d", folder.Path().c_str(), 1));
    EXPECT_EQ(ENOENT, errno);
}

TEST(ToolsTest, EnvargsMovesLeadingAssignmentsIntoTheEnvironment)
{
    // Run in a child so that the changed variables do not reach later tests.
    const int status = DrovoTest::RunInChild(
        []
        {
            setenv("DROVO_T_KEEP", "old", 1);
            unsetenv("drovo_t_lower");
            char arg0[] = "prog", a1[] = "DROVO_T_NEW='quoted value'", a2[] = "DROVO_T_KEEP=new",
                 a3[] = "DROVO_T_LOWER=x", a4[] = "file", a5[] = "LATE=1";
            char* argv[] = {arg0, a1, a2, a3, a4, a5, nullptr};
            // The scan stops at the first argument that is not an assignment, so "file" and the
            // LATE=1 after it stay. They move up behind the program name, giving a count of 3 and
            // a null at argv[3]. ENVARGS_LOWER stores DROVO_T_NEW under its lower-case name,
            // without the quotes, and the existing DROVO_T_KEEP still reads "old".
            const int32_t count = envargs(argv, ENVARGS_LOWER);
            const bool ok = (3 == count) && (0 == std::strcmp(argv[1], "file")) &&
                            (0 == std::strcmp(argv[2], "LATE=1")) && (nullptr == argv[3]) &&
                            (0 == std::strcmp(std::getenv("drovo_t_new"), "quoted value")) &&
                            (0 == std::strcmp(std::getenv("DROVO_T_KEEP"), "old")) &&
                            (0 == std::strcmp(std::getenv("drovo_t_lower"), "x")) && (nullptr == std::getenv("LATE"));
            // With ENVARGS_OVERRIDE the existing variable is replaced. Only the program name is
            // left, so the count is 1.
            char b1[] = "DROVO_T_KEEP=new";
            char* again[] = {arg0, b1, nullptr};
            const bool overridden =
                (1 == envargs(again, ENVARGS_OVERRIDE)) && (0 == std::strcmp(std::getenv("DROVO_T_KEEP"), "new"));
            // _exit ends the child without running the exit handlers and static destructors it
            // inherited from the test program.
            _exit(ok && overridden ? 0 : 10);
        });
    EXPECT_EQ(0, status);
}

TEST(ToolsTest, DieNamesProgramAndErrorAndExitsWithOne)
{
    DrovoTest::TempFolder folder;
    const std::string err = folder.Path("stderr");
    const int status = DrovoTest::RunInChild(
        []
        {
            // die takes the error from errno, so it is set right before the call. The format's
            // closing colon is followed by the error's name, here ENOENT.
            errno = ENOENT;
            die(": cannot open %s:", "x.cfg");
        },
        err);
    EXPECT_EQ(1, status);
    const std::string text = DrovoTest::ReadFile(err);
    EXPECT_NE(std::string::npos, text.find(": cannot open x.cfg: ENOENT\n")) << text;
    // The format itself begins with a colon, so a first colon past position 0 means that something
    // was printed before it.
    EXPECT_NE(0u, text.find(':')) << "the program name comes first";
}
