/*
 * Covers the abort path with its report, and the small C runtime wrappers. The abort tests are
 * death tests: the call runs in a child process, and the parent checks the exit code, the text on
 * stderr and, in one test, the trace file left behind. The wrapper tests run in the test process
 * itself and look mostly at the edges: text that just fits, text that is one character too long,
 * null pointers and failing system calls.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <stdexcept>
#include <string>

#include "Support/Drovo.h"
#include "Tools/ToolsTestSupport.h"

using namespace Drovo::Support;

TEST(DrovoAbortDeathTest, HeaderNamesTheCallerAndTheReason)
{
    // The child must exit with code 7 rather than die from a signal. The report holds the header
    // line first and the stack trace somewhere after it.
    EXPECT_EXIT(drovo_abort("Ns::Fn", "src/a.cpp", 31, "bad %s %d", "value", 5), testing::ExitedWithCode(7),
                "drovo_abort\\(\\) called from Ns::Fn\\(\\) at src/a\\.cpp:31 for reason: bad value 5\n"
                "(.|\n)*Current stack trace:");
    // A null caller prints as <UNKNOWN>, without parentheses. The '%' in the argument must
    // survive, so the finished reason may not be used as a format string again.
    EXPECT_EXIT(drovo_abort(nullptr, "src/a.cpp", 32, "%s", "100% sure"), testing::ExitedWithCode(7),
                "drovo_abort\\(\\) called from <UNKNOWN> at src/a\\.cpp:32 for reason: 100% sure\n");
    // A '%' in the file name stays literal in the header.
    EXPECT_EXIT(drovo_abort("F", "dir%s/b.cpp", 1, "r"), testing::ExitedWithCode(7),
                "called from F\\(\\) at dir%s/b\\.cpp:1 for reason: r\n");
}

TEST(DrovoAbortDeathTest, AssertionAndEnumMacros)
{
    const int value = 3;
    // TestBody is the method googletest generates for a test. The line number is matched loosely
    // so that edits above do not break the pattern.
    EXPECT_EXIT(
        DROVO_ASSERT(value == 4), testing::ExitedWithCode(7),
        "called from .*TestBody\\(\\) at .*DrovoAbortTest\\.cpp:[0-9]+ for reason: Assertion Failed: value == 4");
    // The macro reports the value of the expression, 3 + 40 = 43, not its source text.
    EXPECT_EXIT(DROVO_INVALID_ENUM(value + 40), testing::ExitedWithCode(7), "for reason: Invalid enum value 43\n");
    // A condition that holds must simply return; otherwise this would end the test process itself.
    DROVO_ASSERT(value == 3);
}

TEST(DrovoAbortDeathTest, ReportWritesToTheTraceAsWell)
{
    DrovoTest::TempFolder folder;
    const std::string trace = folder.Path("t");
    const std::string value = "1:" + trace;
    // The variable is set inside the statement the child runs, so tracing in the test process
    // stays as it was.
    EXPECT_EXIT(
        {
            _drovo_trace_reset();
            setenv("TR4CE", value.c_str(), 1);
            drovo_abort("Fn", "src/a.cpp", 7, "reason %d", 9);
        },
        testing::ExitedWithCode(7), "for reason: reason 9");
    // The setting names the path without an extension; the log is found under that path plus
    // ".log".
    const std::string text = DrovoTest::ReadFile(trace + ".log");
    EXPECT_NE(std::string::npos, text.find("::drovo_abort_impl:"));
    EXPECT_NE(std::string::npos, text.find("drovo_abort() called from Fn() at src/a.cpp:7 for reason: reason 9"));
    EXPECT_NE(std::string::npos, text.find("Current stack trace:"));
    EXPECT_NE(std::string::npos, text.find("<END OF MODULE LIST>"));
}

TEST(CheckAllocTest, PassesPointersAndThrowsOnNull)
{
    int value = 1;
    EXPECT_EQ(&value, drovo_check_alloc(&value));
    int* none = nullptr;
    EXPECT_THROW(drovo_check_alloc(none), std::bad_alloc);
}

TEST(CurrentExceptionMessageTest, GivesHeapTextOfTheExceptionInFlight)
{
    // Runs once without a flag and once with one that starts as true, so reading false afterwards
    // proves that the function wrote it.
    for (bool* flag : {static_cast<bool*>(nullptr), new bool(true)})
    {
        try
        {
            throw std::runtime_error("disk on fire");
        }
        catch (...)
        {
            // Has to be called while the exception is being handled, since the text is taken from
            // the current exception.
            char* text = drovo_getCurrentExceptionMessageNoFail(flag);
            ASSERT_NE(nullptr, text);
            EXPECT_STREQ("disk on fire", text);
            if (nullptr != flag)
            {
                EXPECT_FALSE(*flag) << "false: the caller releases the text";
            }
            std::free(text);
        }
        delete flag;
    }
}

TEST(CRuntimeWrapperTest, SprintfAndVsnprintfReportCutText)
{
    // Six bytes hold five characters and the NUL: "abcde" fits exactly, while "abcdef" returns -1
    // and leaves its first five characters.
    char buffer[6];
    EXPECT_EQ(5, drovo_sprintf(buffer, sizeof(buffer), "%s", "abcde"));
    EXPECT_STREQ("abcde", buffer);
    EXPECT_EQ(-1, drovo_sprintf(buffer, sizeof(buffer), "%s", "abcdef"));
    EXPECT_STREQ("abcde", buffer) << "always NUL-terminated";
    // With size 0 there is no room even for the NUL, so an empty text fails too.
    EXPECT_EQ(-1, drovo_sprintf(buffer, 0, "%s", ""));
}

TEST(CRuntimeWrapperTest, StringCopiesFailWithNullWhenTheTextDoesNotFit)
{
    struct Case
    {
        const char* m_name;
        char* (*m_call)(char*, size_t);
        const char* m_expected; // null: the call fails
    };
    const Case cases[] = {
        {"strcpy fits", [](char* d, size_t n) { return drovo_strcpy(d, n, "abc"); }, "abc"},
        {"strcpy full", [](char* d, size_t n) { return drovo_strcpy(d, n, "abcd"); }, nullptr},
        {"strcat fits",
         [](char* d, size_t n)
         {
             drovo_strcpy(d, n, "ab");
             return drovo_strcat(d, n, "c");
         },
         "abc"},
        {"strcat full",
         [](char* d, size_t n)
         {
             drovo_strcpy(d, n, "ab");
             return drovo_strcat(d, n, "cd");
         },
         nullptr},
        {"strncpy count", [](char* d, size_t n) { return drovo_strncpy(d, n, "abcdef", 2); }, "ab"},
        {"strncpy short", [](char* d, size_t n) { return drovo_strncpy(d, n, "a", 3); }, "a"},
        {"strncpy full", [](char* d, size_t n) { return drovo_strncpy(d, n, "abcdef", 4); }, nullptr},
        {"strcpy null", [](char* d, size_t n) { return drovo_strcpy(d, n, nullptr); }, nullptr},
    };
    for (const Case& c : cases)
    {
        // Four bytes hold three characters and the NUL. In "strcat full", 2 + 2 characters need
        // five bytes, so the call fails and the "ab" already there is dropped as well. The 'x'
        // filling shows that a failing call itself writes the NUL at the front.
        char buffer[4] = {'x', 'x', 'x', 'x'};
        char* result = c.m_call(buffer, sizeof(buffer));
        if (nullptr == c.m_expected)
        {
            EXPECT_EQ(nullptr, result) << c.m_name;
            EXPECT_EQ('\0', buffer[0]) << c.m_name;
        }
        else
        {
            EXPECT_EQ(buffer, result) << c.m_name;
            EXPECT_STREQ(c.m_expected, buffer) << c.m_name;
        }
    }
    EXPECT_EQ(nullptr, drovo_strcpy(nullptr, 4, "a"));
}

TEST(CRuntimeWrapperTest, GetenvFopenStrerrorAndToString)
{
    setenv("DROVO_T_VALUE", "v=1", 1);
    size_t length = 0;
    char* value = drovo_getenv("DROVO_T_VALUE", &length);
    ASSERT_NE(nullptr, value);
    EXPECT_STREQ("v=1", value);
    // The length includes the NUL: three characters plus one.
    EXPECT_EQ(4u, length);
    std::free(value);
    unsetenv("DROVO_T_VALUE");
    EXPECT_EQ(nullptr, drovo_getenv("DROVO_T_VALUE"));

    // A dummy non-null pointer that is never used as a file; it shows that a failed open resets
    // the variable to null.
    FILE* file = reinterpret_cast<FILE*>(1);
    EXPECT_EQ(nullptr, drovo_fopen(&file, "/nonexistent/dir/file", "r"));
    EXPECT_EQ(nullptr, file);

    EXPECT_EQ("No such file or directory", drovo_strerror(ENOENT));
    // A number that is no known error must still give some text.
    EXPECT_FALSE(drovo_strerror(123456).empty());
    EXPECT_EQ("0", ToString(0));
    EXPECT_EQ("18446744073709551615", ToString(UINT64_MAX));
}
