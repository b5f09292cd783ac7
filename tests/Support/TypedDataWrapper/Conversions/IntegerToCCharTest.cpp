/*
 * Checks how integers are written as decimal text into narrow and wide character buffers. The
 * narrow tests run from a table of deferred conversions, while the wide ones call RunFunctor
 * directly inside a fixture that starts and stops the platform. Both compare the text, the
 * reported length, the posted error and the marker bytes after the write. When the text does not
 * fit, the narrow functor reports the characters it produced and the wide one the full length in
 * bytes.
 */
#include "Support/TypedDataWrapper/Conversions/IntegerToCChar.h"

#include "Support/PlatformAbstraction/Platform.h"

#include "IntegerConversionTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::IntegerConversionTest;

namespace
{
    // The text the target holds up to its terminator.
    std::string TextOf(const FunctorOutcome& in_outcome)
    {
        // Needs a target that holds a terminator: RunFunctor pre-fills it with 0xCC, so the only
        // zero byte to stop at is one the functor wrote.
        return std::string(reinterpret_cast<const char*>(in_outcome.m_target.data()));
    }

    // Wrapping the call in a std::function hides the SQL type and the value type, so one table can
    // mix different template instances. The arguments are captured by copy, and the conversion
    // runs only when the entry is invoked.
    template <std::int32_t SqlType, typename T>
    std::function<FunctorOutcome()> Narrow(T in_value, std::int64_t in_bufferLength, bool in_withTarget = true)
    {
        return [=]()
        {
            // The entry value of the length cell must not matter: the stored length is the capacity.
            return RunFunctor(SqlToCFunctor<SqlType, ZIV_C_CHAR>(in_bufferLength), in_value, in_withTarget, 999);
        };
    }

    struct NarrowCase
    {
        const char* m_name;
        std::function<FunctorOutcome()> m_run;
        const char* m_text; // expected text, or null when an error is expected
        // Characters without the terminator; when an error is expected, the count produced before
        // room ran out, such as 4 for 123456 in 4 bytes.
        std::int64_t m_length;
    };
}

// Texts that fit with their terminator are written whole; anything else is "NumericValOutOfRange"
// with info 2 and the characters produced as the length, never a truncation warning.
TEST(IntegerToCCharTest, NarrowText)
{
    // A fit needs one byte beyond the characters: -32768 takes 6, so capacity 7 works and 6 fails.
    // Both 64-bit extremes take 20, the signed one because of its minus sign, and need 21. A
    // negative capacity yields a length of 0.
    const NarrowCase cases[] = {
        {"zero", Narrow<ZIV_SQL_SINTEGER>(std::int32_t{0}, 2), "0", 1},
        {"smallest 16-bit", Narrow<ZIV_SQL_SSMALLINT>(std::int16_t{-32768}, 7), "-32768", 6},
        {"smallest 16-bit without terminator room", Narrow<ZIV_SQL_SSMALLINT>(std::int16_t{-32768}, 6), nullptr, 6},
        {"smallest 64-bit", Narrow<ZIV_SQL_SBIGINT>(std::numeric_limits<std::int64_t>::min(), 21),
         "-9223372036854775808", 20},
        {"largest unsigned 64-bit", Narrow<ZIV_SQL_UBIGINT>(std::numeric_limits<std::uint64_t>::max(), 21),
         "18446744073709551615", 20},
        {"largest unsigned 64-bit one byte short",
         Narrow<ZIV_SQL_UBIGINT>(std::numeric_limits<std::uint64_t>::max(), 20), nullptr, 20},
        {"one digit", Narrow<ZIV_SQL_UTINYINT>(std::uint8_t{7}, 2), "7", 1},
        {"one digit without terminator room", Narrow<ZIV_SQL_UTINYINT>(std::uint8_t{7}, 1), nullptr, 1},
        {"digits run out", Narrow<ZIV_SQL_SINTEGER>(std::int32_t{123456}, 4), nullptr, 4},
        {"negative tiny", Narrow<ZIV_SQL_STINYINT>(std::int8_t{-128}, 5), "-128", 4},
        {"unsigned 32-bit", Narrow<ZIV_SQL_UINTEGER>(std::uint32_t{4294967295u}, 11), "4294967295", 10},
        {"unsigned 16-bit", Narrow<ZIV_SQL_USMALLINT>(std::uint16_t{65535}, 64), "65535", 5},
        {"no room at all", Narrow<ZIV_SQL_SINTEGER>(std::int32_t{5}, 0), nullptr, 0},
        {"negative room", Narrow<ZIV_SQL_SINTEGER>(std::int32_t{5}, -3), nullptr, 0},
    };
    for (const NarrowCase& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_name);
        const FunctorOutcome outcome = testCase.m_run();
        EXPECT_EQ(testCase.m_length, outcome.m_length);
        if (nullptr != testCase.m_text)
        {
            EXPECT_TRUE(outcome.m_posts.empty());
            EXPECT_EQ(testCase.m_text, TextOf(outcome));
            // Nothing is written behind the terminator.
            EXPECT_EQ(TARGET_MARKER, outcome.m_target[static_cast<std::size_t>(testCase.m_length) + 1]);
        }
        else
        {
            EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", OVERFLOW_UNKNOWN));
            ASSERT_EQ(CONV_NUMERIC_OUT_OF_RANGE, outcome.m_posts[0].m_state);
            // Not one byte beyond the capacity.
            for (std::size_t i = static_cast<std::size_t>(std::max<std::int64_t>(testCase.m_length, 0));
                 i < TARGET_SIZE; ++i)
            {
                ASSERT_EQ(TARGET_MARKER, outcome.m_target[i]) << "byte " << i;
            }
        }
    }
}

// A length-only call reports the whole text's length and posts nothing, even when it would not fit.
TEST(IntegerToCCharTest, NarrowNullTargetReportsTheLength)
{
    // -1234567 has 8 characters, far more than the capacity of 2, yet the missing target makes
    // this a length query and not an error.
    const FunctorOutcome outcome = Narrow<ZIV_SQL_SBIGINT>(std::int64_t{-1234567}, 2, false)();
    EXPECT_EQ(8, outcome.m_length);
    EXPECT_TRUE(outcome.m_posts.empty());
    EXPECT_TRUE(outcome.TargetUntouched());
}

// A null buffer is a failure at this level, whereas the functor treats a null target as a length
// query. The capacity of 10 would hold the 2 digits, so the refusal comes from the missing buffer.
TEST(IntegerToCCharTest, WriteIntegerTextRefusesAMissingBuffer)
{
    RecordingConversionListener listener;
    std::int64_t count = 5;
    EXPECT_FALSE(WriteIntegerText(std::int16_t{12}, nullptr, 10, count, &listener));
    ASSERT_EQ(1u, listener.m_posts.size());
    EXPECT_EQ("NumericValOutOfRange", listener.m_posts[0].m_key);
    EXPECT_EQ(OVERFLOW_UNKNOWN, listener.m_posts[0].m_overflowInfo);

    char buffer[8] = {};
    listener.m_posts.clear();
    EXPECT_TRUE(WriteIntegerText(std::uint64_t{4200}, buffer, sizeof(buffer), count, &listener));
    EXPECT_EQ(4, count);
    EXPECT_STREQ("4200", buffer);
    EXPECT_TRUE(listener.m_posts.empty());
}

namespace
{
    class IntegerToCWCharTest : public ::testing::Test
    {
    protected:
        // Setup and teardown bracket each wide test, so its functor is built and run while the
        // platform is initialised.
        void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
        void TearDown() override { Platform::UninitializePlatform(); }
    };

    // Joins byte pairs low byte first, whatever the host's order, and stops at the first zero
    // unit. Without a terminator it ends at the target's edge after 32 units, leaving marker units
    // in the result, so a comparison fails instead of reading on.
    std::u16string Utf16Of(const FunctorOutcome& in_outcome)
    {
        std::u16string text;
        for (std::size_t i = 0; i + 1 < TARGET_SIZE; i += 2)
        {
            const char16_t unit = static_cast<char16_t>(in_outcome.m_target[i] | (in_outcome.m_target[i + 1] << 8));
            if (0 == unit)
            {
                break;
            }
            text.push_back(unit);
        }
        return text;
    }
}

TEST_F(IntegerToCWCharTest, Utf16TextWithTerminator)
{
    // 20 digits take 40 bytes and the terminator 2 more, so 42 is the smallest capacity that fits.
    const FunctorOutcome outcome = RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_WCHAR>(42, ENC_UTF16_LE),
                                              std::numeric_limits<std::uint64_t>::max(), true, 0);
    EXPECT_EQ(40, outcome.m_length);
    EXPECT_TRUE(outcome.m_posts.empty());
    EXPECT_EQ(u"18446744073709551615", Utf16Of(outcome));
    EXPECT_EQ(0, outcome.m_target[40]);
    EXPECT_EQ(0, outcome.m_target[41]);
    EXPECT_EQ(TARGET_MARKER, outcome.m_target[42]);
}

// Without room for the terminator the whole buffer is zeroed and the full length still reported.
TEST_F(IntegerToCWCharTest, TooSmallZeroesTheBuffer)
{
    // 40 bytes would hold the digits but not the terminator. Zeroing stops at the capacity, so
    // byte 40 keeps its marker.
    const FunctorOutcome outcome = RunFunctor(SqlToCFunctor<ZIV_SQL_UBIGINT, ZIV_C_WCHAR>(40, ENC_UTF16_LE),
                                              std::numeric_limits<std::uint64_t>::max(), true, 0);
    EXPECT_EQ(40, outcome.m_length);
    EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", OVERFLOW_UNKNOWN));
    for (std::size_t i = 0; i < 40; ++i)
    {
        ASSERT_EQ(0, outcome.m_target[i]) << "byte " << i;
    }
    EXPECT_EQ(TARGET_MARKER, outcome.m_target[40]);
}

// Byte order and code-unit width follow the encoding.
TEST_F(IntegerToCWCharTest, EncodingsShapeTheCodeUnits)
{
    struct Case
    {
        EncodingType m_encoding;
        std::int64_t m_length;
        std::vector<unsigned char> m_bytes; // "-5" and its terminator
    };
    // The two characters make 4, 8 or 2 bytes depending on the encoding, while m_bytes is one unit
    // longer for the terminator. Its size is therefore the index of the first byte that must stay
    // unwritten.
    const Case cases[] = {
        {ENC_UTF16_LE, 4, {'-', 0, '5', 0, 0, 0}},
        {ENC_UTF16_BE, 4, {0, '-', 0, '5', 0, 0}},
        {ENC_UTF32_LE, 8, {'-', 0, 0, 0, '5', 0, 0, 0, 0, 0, 0, 0}},
        {ENC_UTF32_BE, 8, {0, 0, 0, '-', 0, 0, 0, '5', 0, 0, 0, 0}},
        {ENC_UTF8, 2, {'-', '5', 0}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.m_encoding);
        const FunctorOutcome outcome =
            RunFunctor(SqlToCFunctor<ZIV_SQL_STINYINT, ZIV_C_WCHAR>(32, testCase.m_encoding), std::int8_t{-5});
        EXPECT_EQ(testCase.m_length, outcome.m_length);
        EXPECT_TRUE(outcome.m_posts.empty());
        for (std::size_t i = 0; i < testCase.m_bytes.size(); ++i)
        {
            EXPECT_EQ(testCase.m_bytes[i], outcome.m_target[i]) << "byte " << i;
        }
        EXPECT_EQ(TARGET_MARKER, outcome.m_target[testCase.m_bytes.size()]);
    }
}

TEST_F(IntegerToCWCharTest, NullTargetReportsBytesAndPostsNothing)
{
    // -32768 has 6 characters at 4 bytes each in UTF-32, hence 24 despite the capacity of 2.
    const FunctorOutcome outcome =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SSMALLINT, ZIV_C_WCHAR>(2, ENC_UTF32_LE), std::int16_t{-32768}, false);
    EXPECT_EQ(24, outcome.m_length);
    EXPECT_TRUE(outcome.m_posts.empty());
}

// A negative buffer length gives no size to write within: nothing is written and the value is
// reported as not fitting.
TEST_F(IntegerToCWCharTest, NegativeBufferLengthWritesNothing)
{
    // The length is still the 2 bytes that the digit 7 needs, unlike the narrow functor, which
    // reports 0 for negative room.
    const FunctorOutcome outcome =
        RunFunctor(SqlToCFunctor<ZIV_SQL_SINTEGER, ZIV_C_WCHAR>(-40, ENC_UTF16_LE), std::int32_t{7});
    EXPECT_EQ(2, outcome.m_length);
    EXPECT_TRUE(outcome.PostedOnly("NumericValOutOfRange", OVERFLOW_UNKNOWN));
    EXPECT_TRUE(outcome.TargetUntouched());
}
