// The helpers of the interval types: powers of ten, separator search, slicing into fields and
// fraction arithmetic; and the one fatal path of the family, the quotient of an invalid value.
#include "IntervalTestSupport.h"

#include "Support/TypedDataWrapper/DataTypeUtilities.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace Drovo::Support;
using namespace IntervalTest;

TEST(IntervalUtilities, PowersOfTen)
{
    EXPECT_EQ(1U, drovo_pow10(0));
    EXPECT_EQ(1000U, drovo_pow10(3));
    // 10^19 is the largest power of ten that fits in 64 unsigned bits, and larger exponents return
    // it as well.
    EXPECT_EQ(10000000000000000000ULL, drovo_pow10(19));
    EXPECT_EQ(10000000000000000000ULL, drovo_pow10(25));
    // The low 32 bits of 2^40 are zero, so an exponent cut to 32 bits would give 1 here.
    EXPECT_EQ(10000000000000000000ULL, drovo_pow10(std::int64_t{1} << 40));
}

TEST(IntervalUtilities, FindSeparators)
{
    struct Case
    {
        std::string text;
        const char* separators;
        std::int32_t found;
        std::vector<std::size_t> positions;
    };
    // The result is the number of separators found, or -1 for an empty separator list. In the case
    // with an embedded NUL the length 4 is spelled out so the string keeps it; the search ends at
    // that NUL and misses the space at index 2.
    const Case cases[] = {
        {"1 02:03:04.5", " ::.", 4, {1, 4, 7, 10}},
        {"1 02:03:04", " ::.", 3, {1, 4, 7}},
        // The search stops once the last separator is found.
        {"1:2:3", ":", 1, {1}},
        // Separators are found in order only.
        {"1:30", " :", 0, {}},
        {std::string("1\0 2", 4), " ", 0, {}},
        {"1 2", "", -1, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::size_t positions[ZIV_INTERVAL_MAX_SEPARATORS] = {};
        EXPECT_EQ(c.found, FindSeparators(c.text.data(), c.text.size(), c.separators, positions));
        for (std::size_t i = 0; i < c.positions.size(); ++i)
        {
            EXPECT_EQ(c.positions[i], positions[i]);
        }
    }
    // Only in_length characters are searched.
    std::size_t positions[ZIV_INTERVAL_MAX_SEPARATORS] = {};
    // The space sits at index 2, just outside the searched length.
    EXPECT_EQ(0, FindSeparators("12 3", 2, " ", positions));
}

TEST(IntervalUtilities, ConvertSlices)
{
    const char* text = "1 02:+3";
    const std::size_t positions[] = {1, 4};
    // The 9s show that ConvertSlices writes every field: the slices 1, 02 and +3 fill three, and
    // the unused fourth becomes 0.
    std::array<std::uint32_t, 4> fields = {9, 9, 9, 9};
    ConvertSlices<4>(text, std::strlen(text), positions, 2, fields);
    EXPECT_EQ((std::array<std::uint32_t, 4>{1, 2, 3, 0}), fields);

    std::array<std::uint32_t, 2> whole = {9, 9};
    // With a separator count of 0 the whole text is one slice.
    ConvertSlices<2>("42", 2, positions, 0, whole);
    EXPECT_EQ((std::array<std::uint32_t, 2>{42, 0}), whole);

    // Rejected slices: an empty one, one with a minus sign, and 2^32, which is one above the
    // 32-bit range.
    EXPECT_THROW(ConvertSlices<2>("1 ", 2, positions, 1, whole), ErrorException);
    EXPECT_THROW(ConvertSlices<2>("1 -2", 4, positions, 1, whole), ErrorException);
    EXPECT_THROW(ConvertSlices<2>("1 4294967296", 12, positions, 1, whole), ErrorException);
}

TEST(IntervalUtilities, FractionArithmetic)
{
    std::uint64_t carry = 0;
    // 750 + 500 is 1250 thousandths, so 250 remain and one second is added to carry. The carry
    // accumulates over the calls, which is why the next one leaves 2.
    EXPECT_EQ(250U, AddFracSecs(750, 500, 3, carry));
    EXPECT_EQ(1U, carry);
    EXPECT_EQ(0U, AddFracSecs(999, 1, 3, carry));
    EXPECT_EQ(2U, carry);
    EXPECT_EQ(0U, AddFracSecs(0, 0, 0, carry));
    EXPECT_EQ(2U, carry);

    std::uint64_t whole = 0;
    std::uint32_t fraction = 0;
    // 5.300 - 2.700 borrows a second and gives 2.600.
    EXPECT_FALSE(DiffFracSecs(5, 300, 2, 700, 3, whole, fraction));
    EXPECT_EQ(2U, whole);
    EXPECT_EQ(600U, fraction);
    // 5.300 - 5.700 is negative: the result is true and the outputs hold the magnitude 0.400.
    EXPECT_TRUE(DiffFracSecs(5, 300, 5, 700, 3, whole, fraction));
    EXPECT_EQ(0U, whole);
    EXPECT_EQ(400U, fraction);
    EXPECT_FALSE(DiffFracSecs(3, 0, 3, 0, 9, whole, fraction));
    EXPECT_EQ(0U, whole);
    EXPECT_EQ(0U, fraction);
}

TEST(IntervalUtilitiesDeathTest, QuotientOfAnInvalidValueIsABrokenInvariant)
{
    // This style runs the death test in a freshly started process instead of continuing in a
    // forked copy.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Months run from 0 to 11, so 12 has to be planted with Raw.
    const ZIVYearMonthInterval invalid = Raw<ZIVYearMonthInterval>({1, 12}, false);
    EXPECT_DEATH(invalid / 2, "Assertion Failed");
}
