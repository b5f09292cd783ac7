/*
 * Runs a checked integer conversion with four kinds of reporter: one that throws at the first
 * failed check, one that records and lets the cast go on, the default one that raises an
 * ErrorException, and one that ends the process. The first two run over tables of boundary values
 * and pin which check fails for which value. The last two pin the details that reach the catching
 * code or the error output.
 */
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Support/DiagState.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/LocalizableDiagnostic.h"
#include "Support/NarrowingCast.h"

using namespace Drovo::Support;

namespace
{
    // A reporter that remembers the first failing check and stops the cast there.
    const char* s_firstFailure = nullptr;
    // A tag type of its own, so FirstFailure catches just this stop and other exceptions still
    // fail the test.
    struct StopCast
    {
    };

    template <typename D, typename S>
    void RecordFailure(bool in_pass, const char*, int32_t, S, const char*, const char* in_check)
    {
        if (!in_pass)
        {
            // Set before the throw, since nothing after it runs. The pointer is kept, not a copy,
            // so the check text has to outlive the cast.
            s_firstFailure = in_check;
            throw StopCast();
        }
    }

    template <typename D, typename S>
    const char* FirstFailure(S in_value)
    {
        // A passing cast never writes the pointer, so without this reset the failure of an earlier
        // row would be returned again.
        s_firstFailure = nullptr;
        try
        {
            const D result = NarrowingCast<D, S>(in_value, "F", "f.cpp", 1, &RecordFailure<D, S>);
            // Reached only when no check failed. Both sides are widened to int64_t so that signed
            // and unsigned types aren't compared directly.
            EXPECT_EQ(static_cast<int64_t>(in_value), static_cast<int64_t>(result));
        }
        catch (const StopCast&)
        {
        }
        return s_firstFailure;
    }

    struct Case
    {
        const char* m_name;
        // A plain function pointer lets one table hold casts between different types; lambdas
        // without captures convert to it.
        const char* (*m_run)();
        const char* m_expected; // null: the cast passes
    };
}

TEST(NarrowingCastTest, FirstFailingCheckDecidesTheText)
{
    // Which check fails first depends on the low bits, not just on the size of the value. For
    // int32, 3000000000 has bit 31 set and turns negative, so the max check fails; 5000000000
    // leaves 705032704, still positive, so it gets as far as the bound check. Likewise 40000
    // becomes -25536 in int16, but 70000 becomes 4464.
    const Case cases[] = {
        {"int32<-uint32 max", [] { return FirstFailure<int32_t, uint32_t>(2147483647u); }, nullptr},
        {"int32<-uint32 3e9", [] { return FirstFailure<int32_t, uint32_t>(3000000000u); }, NARROWING_CHECK_MAX},
        {"int32<-int64 -1", [] { return FirstFailure<int32_t, int64_t>(-1); }, nullptr},
        {"int32<-int64 min", [] { return FirstFailure<int32_t, int64_t>(INT32_MIN); }, nullptr},
        {"int32<-int64 -3e9", [] { return FirstFailure<int32_t, int64_t>(-3000000000LL); }, NARROWING_CHECK_MIN},
        {"int32<-int64 3e9", [] { return FirstFailure<int32_t, int64_t>(3000000000LL); }, NARROWING_CHECK_MAX},
        {"int32<-int64 5e9", [] { return FirstFailure<int32_t, int64_t>(5000000000LL); }, NARROWING_CHECK_BOUND},
        {"int32<-uint64 2^31", [] { return FirstFailure<int32_t, uint64_t>(1ULL << 31); }, NARROWING_CHECK_MAX},
        {"int32<-uint64 2^32", [] { return FirstFailure<int32_t, uint64_t>(1ULL << 32); }, NARROWING_CHECK_BOUND},
        {"uint32<-uint64 max", [] { return FirstFailure<uint32_t, uint64_t>(4294967295ULL); }, nullptr},
        {"uint32<-uint64 2^32", [] { return FirstFailure<uint32_t, uint64_t>(4294967296ULL); }, NARROWING_CHECK_BOUND},
        {"uint32<-int64 -1", [] { return FirstFailure<uint32_t, int64_t>(-1); }, NARROWING_CHECK_NEGATIVE},
        {"uint32<-int64 2^32", [] { return FirstFailure<uint32_t, int64_t>(1LL << 32); }, NARROWING_CHECK_BOUND},
        {"uint32<-int64 7", [] { return FirstFailure<uint32_t, int64_t>(7); }, nullptr},
        {"int16<-uint64 32767", [] { return FirstFailure<int16_t, uint64_t>(32767); }, nullptr},
        {"int16<-uint64 40000", [] { return FirstFailure<int16_t, uint64_t>(40000); }, NARROWING_CHECK_MAX},
        {"int16<-uint64 70000", [] { return FirstFailure<int16_t, uint64_t>(70000); }, NARROWING_CHECK_BOUND},
        {"int16<-int32 32767", [] { return FirstFailure<int16_t, int32_t>(32767); }, nullptr},
        {"int16<-int32 -32768", [] { return FirstFailure<int16_t, int32_t>(-32768); }, nullptr},
        {"int16<-int32 32768", [] { return FirstFailure<int16_t, int32_t>(32768); }, NARROWING_CHECK_MAX},
        {"int16<-int32 -32769", [] { return FirstFailure<int16_t, int32_t>(-32769); }, NARROWING_CHECK_MIN},
        {"int16<-int32 65536", [] { return FirstFailure<int16_t, int32_t>(65536); }, NARROWING_CHECK_BOUND},
    };
    for (const Case& c : cases)
    {
        const char* failure = c.m_run();
        if (nullptr == c.m_expected)
        {
            // The message is streamed only when the expectation fails, and then failure is not
            // null.
            EXPECT_EQ(nullptr, failure) << c.m_name << ": " << failure;
        }
        else
        {
            EXPECT_STREQ(c.m_expected, failure) << c.m_name;
        }
    }
}

// A reporter that does not stop the cast is asked about all four checks, in order, under the
// caller's name, file and line; the result is then the low bits of the value.
TEST(NarrowingCastTest, ReporterIsAskedAboutEveryCheckInOrder)
{
    struct Asked
    {
        bool m_pass;
        std::string m_check;
    };
    // Static, so the lambda can name it without a capture. It therefore keeps its entries between
    // cases and has to be cleared before each cast.
    static std::vector<Asked> s_asked;
    const NarrowingReporter<int16_t, int32_t> record =
        [](bool in_pass, const char* in_function, int32_t in_line, int32_t, const char* in_file, const char* in_check)
    {
        EXPECT_STREQ("SQLSetCursorName", in_function);
        EXPECT_STREQ("cursor.cpp", in_file);
        EXPECT_EQ(42, in_line);
        s_asked.push_back({in_pass, in_check});
    };
    struct PassCase
    {
        int32_t m_value;
        int16_t m_result;
        bool m_pass[4];
    };
    // In these rows min fails when a negative value gives a result of zero or more, and max fails
    // when a positive value gives a negative one. 65535 reads as -1, so max fails; 65536 leaves 0,
    // so bound alone fails. -65537 leaves -1, which keeps the sign, so min passes too.
    const PassCase cases[] = {
        {0, 0, {true, true, true, true}},
        {-1, -1, {true, true, true, true}},
        {32768, -32768, {true, true, false, false}},
        {65535, -1, {true, true, false, false}},
        {65536, 0, {true, true, true, false}},
        {-32769, 32767, {true, false, true, false}},
        {-65536, 0, {true, false, true, false}},
        {-65537, -1, {true, true, true, false}},
    };
    for (const PassCase& c : cases)
    {
        s_asked.clear();
        EXPECT_EQ(c.m_result,
                  (NarrowingCast<int16_t, int32_t>(c.m_value, "SQLSetCursorName", "cursor.cpp", 42, record)))
            << c.m_value;
        // ASSERT leaves the test on a mismatch, so the loop below can't index past the list.
        ASSERT_EQ(4u, s_asked.size());
        const char* const checks[] = {NARROWING_CHECK_NEGATIVE, NARROWING_CHECK_MIN, NARROWING_CHECK_MAX,
                                      NARROWING_CHECK_BOUND};
        for (std::size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(c.m_pass[i], s_asked[i].m_pass) << c.m_value << " check " << i;
            EXPECT_EQ(checks[i], s_asked[i].m_check) << c.m_value << " check " << i;
        }
    }
}

TEST(NarrowingCastTest, RaisingReporterThrowsNumberCastError)
{
    try
    {
        (void)NarrowingCast<uint32_t, int64_t>(-5, "Ns::Caller", "src/x.cpp", 77);
        FAIL() << "expected the number-cast error";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
        EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
        EXPECT_EQ("NumberCastError", e.GetMessage().GetMessageKey().GetAsUTF8());
        EXPECT_EQ(-1, e.GetRowNumber());
        EXPECT_EQ(-1, e.GetColumnNumber());
        std::vector<std::string> parameters;
        for (const auto& text : e.GetParameterTexts())
        {
            parameters.push_back(text.GetAsUTF8());
        }
        // The order is value, source type, destination type, failed check, function, line, file.
        // "long" fits platforms where int64_t is long, such as 64-bit Linux.
        const std::vector<std::string> expected = {"-5",         "long", "unsigned int", NARROWING_CHECK_NEGATIVE,
                                                   "Ns::Caller", "77",   "src/x.cpp"};
        EXPECT_EQ(expected, parameters);
    }
    EXPECT_EQ(300, DROVO_NARROWING_CAST(int16_t, uint64_t(300)));
}

TEST(NarrowingCastDeathTest, AbortingReporterEndsTheProcessNamingTheCaller)
{
    const auto abortingCast = []
    {
        (void)NarrowingCast<int16_t, uint64_t>(70000, "Ns::Caller", "src/x.cpp", 9,
                                               &AbortNarrowingFailure<int16_t, uint64_t>);
    };
    // The cast runs in a child process, and the pattern is matched against its stderr. Parentheses
    // and dots are escaped twice, once for the C++ string and once for the regular expression.
    EXPECT_EXIT(abortingCast(), testing::ExitedWithCode(7),
                "drovo_abort\\(\\) called from Ns::Caller\\(\\) at src/x\\.cpp:9 for reason: The cast failed: source "
                "value: \\(70000\\), source type: \\(unsigned long\\), destination type: \\(short\\)\\. Failed Check: "
                "\\(due to being outside the bound of the new type\\.\\)\\.");
}
