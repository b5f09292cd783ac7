/*
 * Checks a time of day with a nanosecond fraction: parsing, arithmetic, text output, ordering and
 * hashing. Most tests build a value, run one operation and compare the result as plain text from
 * Fields, or compare the message key and parameters that Raised and RaisedKey capture. Invalid
 * times come from the lenient text constructor, since the strict one throws, and then serve as
 * input to the operations that must refuse them. The last test changes a process-wide encoding and
 * therefore runs in a child process.
 */
#include "Support/TypedDataWrapper/ZIVTime.h"

#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/drovo_wstring.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;
using Drovo::Support::ValueTest::Raised;
using Drovo::Support::ValueTest::RaisedKey;

namespace
{
    // Writes the raw members without padding, independently of ToString. The part after the point
    // is a count of nanoseconds, not decimal digits, so "0:0:0.1" means one nanosecond.
    std::string Fields(const ZIVTime& in_time)
    {
        return std::to_string(in_time.Hour) + ":" + std::to_string(in_time.Minute) + ":" +
               std::to_string(in_time.Second) + "." + std::to_string(in_time.Fraction);
    }

    // 86400000000000 does not fit in 32 bits, hence the LL factors.
    constexpr std::int64_t NANOS_PER_DAY = 86400LL * 1000000000LL;
}

TEST(ZIVTime, ParsesStrictAndLenient)
{
    // Each text is parsed twice: strictKey is the error of the strict form, with "none" for no
    // error, and lenientFields is what the lenient form stores.
    struct Case
    {
        const char* text;
        const char* strictKey;
        const char* lenientFields;
    };
    // The fraction is scaled to nine digits, so ".1" becomes 100000000. Seconds up to 61 are
    // accepted. Text of the right shape but out of range, such as "25:61:99", keeps its fields in
    // the lenient form, whereas malformed text sets every field to its maximum. Ten fraction
    // digits and a one-digit hour raise the format key, not the value key.
    const Case cases[] = {
        {"12:34:56", "none", "12:34:56.0"},
        {"12:34:56.1", "none", "12:34:56.100000000"},
        {"00:00:00.000000001", "none", "0:0:0.1"},
        {"23:59:61", "none", "23:59:61.0"},
        {"24:00:00", "InvalidTimeValue", "24:0:0.0"},
        {"25:61:99", "InvalidTimeValue", "25:61:99.0"},
        {"12:34:56.", "InvalidTimeValue", "65535:65535:65535.4294967295"},
        {"12:34:56,5", "InvalidTimeValue", "65535:65535:65535.4294967295"},
        {"12:34:5x", "InvalidTimeValue", "65535:65535:65535.4294967295"},
        {"12:34:56.1234567890", "InvalidTimeFormat", "65535:65535:65535.4294967295"},
        {"12:34:56 ", "InvalidTimeValue", "65535:65535:65535.4294967295"},
        {"1:02:03", "InvalidTimeFormat", "65535:65535:65535.4294967295"},
        {"1:02:03.5", "InvalidTimeFormat", "65535:65535:65535.4294967295"},
        {"", "InvalidTimeFormat", "65535:65535:65535.4294967295"},
    };
    for (const Case& c : cases)
    {
        const auto error = Raised([&] { ZIVTime time(c.text, true); });
        EXPECT_EQ(c.strictKey, error.m_key) << c.text;
        if (std::string("none") != c.strictKey)
        {
            // Every strict failure names the input text as its only parameter.
            ASSERT_EQ(1U, error.m_parameters.size()) << c.text;
            EXPECT_EQ(c.text, error.m_parameters[0]);
        }
        EXPECT_EQ(c.lenientFields, Fields(ZIVTime(std::string(c.text), false))) << c.text;
    }
    EXPECT_EQ("12:0:0.0", Fields(ZIVTime(drovo_wstring(u"12:00:00"), true)));
    // Building from fields has no lenient form here and raises a different key from parsing. The
    // next line uses 1000000000, one past the largest fraction.
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([] { ZIVTime time(24, 0, 0, 0); }));
    EXPECT_EQ("InvalidDatetimeValue", RaisedKey([] { ZIVTime time(0, 0, 0, 1000000000U); }));
}

TEST(ZIVTime, AddSecondsCarriesDays)
{
    // The carry is the number of whole days crossed, negative when the result falls before
    // midnight of the starting day.
    struct Case
    {
        ZIVTime start;
        std::int64_t seconds;
        std::uint32_t fraction;
        const char* expected;
        std::int64_t carry;
    };
    // The fraction takes the sign of the seconds: 0:00:01 moved by -1 and 500000000 goes back 1.5
    // seconds to 23:59:59.5 of the day before. Adding nothing to 23:59:60 still normalises it to
    // midnight with carry 1. INT64_MIN is 106751991167300 days and 55808 seconds back, so the time
    // is 86400 - 55808 = 30592 seconds, or 8:29:52, with one more day borrowed.
    const Case cases[] = {
        {ZIVTime(23, 59, 59, 500000000), 1, 0, "0:0:0.500000000", 1},
        {ZIVTime(0, 0, 0, 0), -1, 0, "23:59:59.0", -1},
        {ZIVTime(0, 0, 1, 0), -1, 500000000, "23:59:59.500000000", -1},
        {ZIVTime(0, 0, 0, 0), 0, 500000000, "0:0:0.500000000", 0},
        {ZIVTime(23, 59, 60, 0), 0, 0, "0:0:0.0", 1},
        {ZIVTime(12, 0, 0, 0), 86400 * 3 + 61, 0, "12:1:1.0", 3},
        {ZIVTime(12, 0, 0, 0), -86400 * 3 - 61, 0, "11:58:59.0", -3},
        {ZIVTime(0, 0, 0, 999999999), 0, 1, "0:0:1.0", 0},
        {ZIVTime(0, 0, 0, 0), INT64_MIN, 0, "8:29:52.0", -106751991167301},
        {ZIVTime(0, 0, 0, 0), INT64_MAX, 0, "15:30:7.0", 106751991167300},
    };
    for (const Case& c : cases)
    {
        // Starts at a value no row expects, so a call that fails to write the carry is noticed,
        // even where 0 is right.
        std::int64_t carry = 99;
        const ZIVTime moved = c.start.AddSeconds(c.seconds, c.fraction, carry);
        EXPECT_EQ(c.expected, Fields(moved)) << Fields(c.start) << " + " << c.seconds;
        EXPECT_EQ(c.carry, carry) << Fields(c.start) << " + " << c.seconds;
        // Cross-check in whole nanoseconds where they fit in 64 bits.
        if ((-9000000000LL < c.seconds) && (c.seconds < 9000000000LL))
        {
            // Below 9000000000 seconds the product stays under 9 * 10^18, which leaves room in 64
            // bits for the start time and the fraction.
            const std::int64_t start =
                ((c.start.Hour * 3600LL + c.start.Minute * 60LL + c.start.Second) * 1000000000LL) + c.start.Fraction;
            const std::int64_t total = start + (c.seconds * 1000000000LL) +
                                       ((c.seconds < 0) ? -static_cast<std::int64_t>(c.fraction) : c.fraction);
            // Division truncates toward zero, but the carry must round down. For midnight minus
            // one second the quotient is 0 and the remainder negative, so the day is lowered to
            // -1.
            std::int64_t days = total / NANOS_PER_DAY;
            if ((total % NANOS_PER_DAY) < 0)
            {
                --days;
            }
            EXPECT_EQ(days, carry);
        }
    }
    // Subtracting negates the seconds; the fraction follows their new sign.
    std::int64_t carry = 0;
    // Negated zero is not negative, so the fraction is added and the time moves forward although
    // this is a subtraction. With 1 second, the next line moves back by 1.5.
    EXPECT_EQ("0:0:0.500000000", Fields(ZIVTime().SubtractSeconds(0, 500000000, carry)));
    EXPECT_EQ("23:59:58.500000000", Fields(ZIVTime().SubtractSeconds(1, 500000000, carry)));
    EXPECT_EQ(-1, carry);
    // The negation of INT64_MIN does not fit in 64 bits, so it needs its own handling. The result
    // is one second later than the INT64_MAX row above.
    EXPECT_EQ("15:30:8.0", Fields(ZIVTime().SubtractSeconds(INT64_MIN, 0, carry)));
    EXPECT_EQ(106751991167300, carry);
}

TEST(ZIVTime, AddSecondsRefusesInvalidInput)
{
    // Parsed leniently, so the object exists with minute 61 and the refusal comes from AddSeconds
    // itself.
    const ZIVTime invalid("24:61:00", false);
    const auto error = Raised([&] { invalid.AddSeconds(1, 0); });
    EXPECT_EQ("InvalidTimestampValue", error.m_key);
    ASSERT_EQ(1U, error.m_parameters.size());
    EXPECT_EQ("24:61:00", error.m_parameters[0]);
    const ZIVTime outOfRange("24:00:00", false);
    // Subtracting refuses the same input, and names the time as text.
    EXPECT_EQ("24:00:00", Raised([&] { outOfRange.SubtractSeconds(1, 0); }).m_parameters.at(0));
    // The time is tested before the fraction.
    EXPECT_EQ("InvalidTimestampValue", RaisedKey([&] { outOfRange.AddSeconds(1, 1000000000U); }));
    // The start time is valid here, which leaves the fraction as the only cause; the parameter is
    // the fraction, not a precision.
    const auto fractionError = Raised([] { ZIVTime().AddSeconds(1, 1000000000U); });
    EXPECT_EQ("FractionalPrecisionExceeded", fractionError.m_key);
    ASSERT_EQ(1U, fractionError.m_parameters.size());
    EXPECT_EQ("1000000000", fractionError.m_parameters[0]);
}

TEST(ZIVTime, ToStringTruncatesTheFraction)
{
    const ZIVTime time(12, 34, 56, 500000000);
    EXPECT_EQ("12:34:56.500", time.ToString(3, false));
    EXPECT_EQ("12:34:56.123456", ZIVTime(12, 34, 56, 123456789).ToString(6, false));
    // Rounding would give 57 seconds here; truncation never changes the whole seconds.
    EXPECT_EQ("12:34:56.999", ZIVTime(12, 34, 56, 999999999).ToString(3, false));
    // The second argument forces the zeros of an empty fraction. Without it, as on the next line,
    // the point is left out too.
    EXPECT_EQ("12:34:56.000000", ZIVTime(12, 34, 56, 0).ToString(6, true));
    EXPECT_EQ("12:34:56", ZIVTime(12, 34, 56, 0).ToString(6, false));
    // Precision 0 drops even a nonzero fraction, without an error.
    EXPECT_EQ("12:34:56", time.ToString(0, true));
    EXPECT_EQ("12:34:56.500000000", time.ToString(9, true));
    EXPECT_EQ("InvalidArgument", RaisedKey([&] { time.ToString(10, false); }));
    const ZIVTime invalid("99:99:99", false);
    // Both the time and the precision are wrong, and the key shows that the time is tested first.
    EXPECT_EQ("InvalidOperation", RaisedKey([&] { invalid.ToString(10, false); }));
}

TEST(ZIVTime, DifferenceIsAnHourSecondInterval)
{
    // The sign is held apart from the fields, so 10:00:00 minus 12:30:00.25 is 2:30:00.25 with
    // IsNegative set, not a set of wrapped fields.
    const ZIVHourSecondInterval difference = ZIVTime(10, 0, 0, 0) - ZIVTime(12, 30, 0, 250000000);
    EXPECT_TRUE(difference.IsNegative);
    EXPECT_EQ(2U, difference.Hour);
    EXPECT_EQ(30U, difference.Minute);
    EXPECT_EQ(0U, difference.Second);
    EXPECT_EQ(250000000U, difference.Fraction);
    // 1 nanosecond minus 2 borrows from the seconds, which gives 58 and 999999999.
    const ZIVHourSecondInterval forward = ZIVTime(23, 59, 59, 1) - ZIVTime(0, 0, 0, 2);
    EXPECT_FALSE(forward.IsNegative);
    EXPECT_EQ(23U, forward.Hour);
    EXPECT_EQ(59U, forward.Minute);
    EXPECT_EQ(58U, forward.Second);
    EXPECT_EQ(999999999U, forward.Fraction);
}

TEST(ZIVTime, OrderSortKeysAndHashes)
{
    // Must stay in ascending order. The neighbours differ first in the fraction, then the second,
    // the minute and the hour, so each field takes part in the order.
    const std::vector<ZIVTime> ordered = {ZIVTime(0, 0, 0, 0), ZIVTime(0, 0, 0, 1), ZIVTime(0, 0, 1, 0),
                                          ZIVTime(0, 59, 0, 0), ZIVTime(23, 59, 61, 999999999)};
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i)
    {
        EXPECT_LT(ordered[i], ordered[i + 1]);
        std::uint8_t keyA[ZIVTime::SORT_KEY_LENGTH];
        std::uint8_t keyB[ZIVTime::SORT_KEY_LENGTH];
        // GetSortKey reports how many bytes it wrote, which has to equal the size of the buffer
        // given.
        EXPECT_EQ(ZIVTime::SORT_KEY_LENGTH, ordered[i].GetSortKey(keyA));
        ordered[i + 1].GetSortKey(keyB);
        // Keys are compared as plain bytes, so their byte order has to agree with operator< on the
        // values.
        EXPECT_LT(std::memcmp(keyA, keyB, sizeof(keyA)), 0);
        // The key also restores the value in full, fraction included.
        EXPECT_EQ(ordered[i], ZIVTime(keyA, sizeof(keyA), true));
    }
    // Only hour, minute and second are hashed.
    const ZIVTime a(1, 2, 3, 4);
    const ZIVTime b(1, 2, 3, 5);
    const ZIVTime c(1, 2, 4, 4);
    // These two times are unequal and still share a hash, so a hash match must be followed by a
    // comparison.
    EXPECT_EQ(ZIVTime::Hash(&a, 9), ZIVTime::Hash(&b, 9));
    EXPECT_NE(ZIVTime::Hash(&a, 9), ZIVTime::Hash(&c, 9));
    // A null pointer is accepted and gives back the second argument unchanged.
    EXPECT_EQ(9U, ZIVTime::Hash(nullptr, 9));
}

namespace
{
    // 0 when a strict sort key of an invalid time raises with the key read as UTF-16LE text.
    int CheckStrictSortKeyParameter()
    {
        // Has to come before the constructor, whose error text depends on this setting.
        drovo_wstring::SetDatabaseWCharEncoding(ENC_UTF16_LE);
        const std::uint8_t key[ZIVTime::SORT_KEY_LENGTH] = {0, 24, 0, 0, 0, 0, 0, 0, 0, 0};
        const auto error = Raised([&] { ZIVTime time(key, sizeof(key), true); });
        // The explicit length keeps the trailing NULs, at which a string built from the pointer
        // alone would stop.
        const std::string expected("\xE1\xA0\x80\0\0\0\0", 7);
        // The parameter count is tested before the parameter is read, and the result serves as the
        // exit code.
        return (("InvalidTimeValue" == error.m_key) && (1U == error.m_parameters.size()) &&
                (expected == error.m_parameters[0]))
                   ? 0
                   : 1;
    }
}

// The suite name ends in DeathTest so that GoogleTest runs it before the other suites. The child's
// exit code is the only result that comes back, so any mismatch shows as 1 without detail.
TEST(ZIVTimeDeathTest, StrictSortKeyNamesTheKeyAsWideText)
{
    // Sets the process's database wide encoding, so it runs in a child process.
    EXPECT_EXIT(std::exit(CheckStrictSortKeyParameter()), ::testing::ExitedWithCode(0), "");
}
