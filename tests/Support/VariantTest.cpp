/*
 * Checks a value holder that keeps a type tag beside a text form of what it was given. Each source
 * type sets its own tag, while number reads and comparisons work from the text, so a value stored
 * as one type can be read as another. Boolean reads also depend on the tag. Null is a state of its
 * own, apart from the empty string.
 */
#include "Support/Variant.h"

#include "Support/Exceptions/SupportExceptions.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Drovo::Support;

TEST(VariantTest, TagsAndTextsOfEachSource)
{
    struct Case
    {
        Variant m_variant;
        Variant::ValueType m_type;
        const char16_t* m_text;
    };
    // The casts pick the constructor of the exact width, and with it the tag. Narrow and wide text
    // keep different tags, and a bool is written as 1 or 0.
    const Case cases[] = {
        {Variant(drovo_wstring(u"w")), Variant::TYPE_WSTRING, u"w"},
        {Variant(u"p"), Variant::TYPE_WSTRING, u"p"},
        {Variant(std::string("s")), Variant::TYPE_STRING, u"s"},
        {Variant("c"), Variant::TYPE_STRING, u"c"},
        {Variant(std::int16_t(-5)), Variant::TYPE_INT16, u"-5"},
        {Variant(std::int32_t(-1)), Variant::TYPE_INT32, u"-1"},
        {Variant(std::numeric_limits<std::int64_t>::min()), Variant::TYPE_INT64, u"-9223372036854775808"},
        {Variant(std::uint16_t(65535)), Variant::TYPE_UINT16, u"65535"},
        {Variant(std::uint32_t(4294967295u)), Variant::TYPE_UINT32, u"4294967295"},
        {Variant(std::numeric_limits<std::uint64_t>::max()), Variant::TYPE_UINT64, u"18446744073709551615"},
        {Variant(true), Variant::TYPE_BOOL, u"1"},
        {Variant(false), Variant::TYPE_BOOL, u"0"},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.m_type, testCase.m_variant.GetValueType());
        EXPECT_EQ(drovo_wstring(testCase.m_text), testCase.m_variant.GetWStringValue());
    }

    // A default variant has a null text, which also counts as empty, and it reads as false rather
    // than raising.
    const Variant null;
    EXPECT_EQ(Variant::TYPE_NULL, null.GetValueType());
    EXPECT_TRUE(null.GetWStringValue().IsNull());
    EXPECT_TRUE(null.IsEmpty());
    EXPECT_FALSE(null.GetBoolValue());
}

TEST(VariantTest, BoolReadingByTag)
{
    struct Case
    {
        Variant m_variant;
        bool m_expected;
    };
    // Text is false only for the empty string and a few words, in either case of letters; other
    // text is true, even "off". "00" is therefore true, though it would be zero as a number.
    const Case cases[] = {
        {Variant("FALSE"), false},
        {Variant("No"), false},
        {Variant("n"), false},
        {Variant("F"), false},
        {Variant("0"), false},
        {Variant(""), false},
        {Variant("00"), true},
        {Variant("off"), true},
        {Variant("Y"), true},
        {Variant(u"yes"), true},
        {Variant(std::int32_t(-1)), true},
        {Variant(std::int32_t(0)), false},
        {Variant(std::uint32_t(10)), true},
        {Variant(true), true},
        {Variant(false), false},
    };
    for (const Case& testCase : cases)
    {
        EXPECT_EQ(testCase.m_expected, testCase.m_variant.GetBoolValue()) << testCase.m_variant.GetStringValue();
    }
}

TEST(VariantTest, StrictNumberReadsParseTheText)
{
    const Variant number(std::int32_t(300));
    EXPECT_EQ(300, number.GetInt32Value());
    EXPECT_EQ(300u, number.GetUInt16Value());
    EXPECT_EQ(300, number.GetInt64Value());

    // 40000 lies between the signed 16-bit limit of 32767 and the unsigned one of 65535, so the
    // same text passes one read and fails the other.
    const Variant large("40000");
    EXPECT_EQ(40000u, large.GetUInt16Value());
    EXPECT_THROW(large.GetInt16Value(), ErrorException);

    const Variant negative("-1");
    EXPECT_EQ(-1, negative.GetIntNativeValue());
    EXPECT_THROW(negative.GetUInt32Value(), ErrorException);

    // Unlike the boolean read, a number read of null raises; so does text with anything left after
    // the digits.
    EXPECT_THROW(Variant().GetInt32Value(), ErrorException);
    EXPECT_THROW(Variant("12a").GetUInt64Value(), ErrorException);
}

TEST(VariantTest, ComparisonLooksAtTextOnly)
{
    // The tags differ here, but both texts are "5", so the two compare equal.
    EXPECT_EQ(Variant(std::int32_t(5)), Variant("5"));
    EXPECT_NE(Variant("a"), Variant("A"));
    // Null sorts before the empty string, although both count as empty.
    EXPECT_TRUE(Variant() < Variant(""));
    EXPECT_TRUE(Variant("a") < Variant("b"));

    // A move must carry the tag along with the text; the source is not read afterwards.
    Variant moved("text");
    const Variant target(std::move(moved));
    EXPECT_EQ(Variant::TYPE_STRING, target.GetValueType());
    EXPECT_EQ(std::string("text"), target.GetStringValue());

    Variant assigned;
    // Assignment replaces the tag as well as the value, so the variant follows the type last
    // assigned.
    assigned = std::uint64_t(7);
    EXPECT_EQ(Variant::TYPE_UINT64, assigned.GetValueType());
    assigned = drovo_wstring(u"x");
    EXPECT_EQ(Variant::TYPE_WSTRING, assigned.GetValueType());
}
