/*
 * Checks a listener that retains conversion results and the helpers that place text into caller
 * buffers. The listener tests post results, read the retained one, then take it out. The helper
 * tests run tables of lengths, capacities and code unit sizes over buffers prefilled with FILL and
 * compare the whole buffer, so a stray write past the expected end fails too. Capacities are in
 * bytes and include the terminator, which is one code unit wide.
 */
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include "SqlToCFunctorTestSupport.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

TEST(RetainingConversionListenerTest, KeepsACopyOfTheLastPostOnly)
{
    RetainingConversionListener listener;
    EXPECT_EQ(nullptr, listener.GetResult());

    const ConversionResult& warning = ConversionResult::MAKE_STRING_RIGHT_TRUNCATION();
    listener.Post(warning);
    ASSERT_NE(nullptr, listener.GetResult());
    // A copy, never the shared static itself (which the listener would otherwise delete).
    EXPECT_NE(&warning, listener.GetResult());
    EXPECT_EQ(CONV_STRING_RIGHT_TRUNCATION, listener.GetResult()->GetConversionState());

    // A warning followed by an error leaves only the error.
    listener.Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(OVERFLOW_TOO_SMALL));
    ASSERT_NE(nullptr, listener.GetResult());
    EXPECT_EQ("NumericValOutOfRange", listener.GetResult()->GetMessageKey().GetAsUTF8());
    EXPECT_EQ(OVERFLOW_TOO_SMALL, listener.GetResult()->GetOverflowInfo());

    // Taking the result moves ownership to the caller's AutoPtr and empties the listener, so a
    // second take yields a null AutoPtr rather than the same object again.
    AutoPtr<ConversionResult> taken = listener.TakeResult();
    ASSERT_NE(nullptr, taken.Get());
    EXPECT_EQ(CONV_NUMERIC_OUT_OF_RANGE, taken->GetConversionState());
    EXPECT_EQ(nullptr, listener.GetResult());
    EXPECT_EQ(nullptr, listener.TakeResult().Get());
}

TEST(RetainingConversionListenerTest, WorksThroughTheInterface)
{
    RetainingConversionListener retaining;
    IConversionListener* listener = &retaining;
    listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(TRUNCATION_ROUNDED_DOWN));
    ASSERT_NE(nullptr, retaining.GetResult());
    EXPECT_EQ(TRUNCATION_ROUNDED_DOWN, retaining.GetResult()->GetFractionalTruncationInfo());
}

TEST(SqlToCFunctorHelpersTest, TextDataCapacityKeepsRoomForOneTerminator)
{
    struct Case
    {
        std::int64_t m_capacity;
        std::uint8_t m_unit;
        std::int64_t m_expected;
    };
    // The expected value is the capacity rounded down to whole code units, less one unit for the
    // terminator, and not below zero. For 7 bytes of UTF-16, three units fit, one is the
    // terminator, and 4 bytes remain for data.
    const Case cases[] = {
        {0, 1, 0}, {1, 1, 0}, {5, 1, 4},                        // narrow
        {0, 2, 0}, {1, 2, 0}, {2, 2, 0},  {7, 2, 4}, {8, 2, 6}, // UTF-16: whole code units
        {3, 4, 0}, {9, 4, 4}, {12, 4, 8},                       // UTF-32
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, GetTextDataCapacity(c.m_capacity, c.m_unit))
            << "capacity " << c.m_capacity << " unit " << int(c.m_unit);
    }
}

TEST(SqlToCFunctorHelpersTest, CopyTextWithTerminatorCutsAtCodeUnits)
{
    struct Case
    {
        std::int64_t m_length;
        std::int64_t m_capacity;
        std::uint8_t m_unit;
        std::int64_t m_copied; // data bytes copied; -1: nothing written at all
        bool m_cut;
    };
    // Text that exactly fills the capacity is still cut, because the terminator needs a unit: 5
    // bytes into 5 copy 4. With 10 bytes into 7 at unit 2, 4 are copied, 2 are terminator and the
    // seventh stays untouched. If no terminator fits, nothing is written and a cut is reported,
    // even for empty text.
    const Case cases[] = {
        {0, 1, 1, 0, false}, {4, 5, 1, 4, false}, {5, 5, 1, 4, true},  {4, 0, 1, -1, true}, {10, 7, 2, 4, true},
        {4, 6, 2, 4, false}, {12, 9, 4, 4, true}, {4, 3, 4, -1, true}, {0, 0, 1, -1, true},
    };
    const Drovo::Support::Test::Bytes source = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l'};
    for (const Case& c : cases)
    {
        Drovo::Support::Test::Bytes target(16, FILL);
        const bool cut = CopyTextWithTerminator(source.data(), c.m_length, target.data(), c.m_capacity, c.m_unit);
        EXPECT_EQ(c.m_cut, cut) << "length " << c.m_length << " capacity " << c.m_capacity;
        Drovo::Support::Test::Bytes expected(16, FILL);
        if (0 <= c.m_copied)
        {
            std::copy(source.begin(), source.begin() + c.m_copied, expected.begin());
            std::fill(expected.begin() + c.m_copied, expected.begin() + c.m_copied + c.m_unit, 0);
        }
        EXPECT_EQ(expected, target) << "length " << c.m_length << " capacity " << c.m_capacity;
    }
    // A null target reports no cut.
    EXPECT_FALSE(CopyTextWithTerminator(source.data(), 4, nullptr, 10, 1));
}

TEST(SqlToCFunctorHelpersTest, AsciiTextIsWidenedInTheEncodingsByteOrder)
{
    struct Case
    {
        EncodingType m_encoding;
        std::int64_t m_capacity;
        Drovo::Support::Test::Bytes m_expected;
        bool m_cut;
    };
    // The length passed below counts ASCII characters, while the capacity counts bytes. In UTF-32,
    // 12 bytes hold three units, so '1', '2' and a terminator fit and '3' is cut.
    const Case cases[] = {
        {ENC_UTF8, 4, {'1', '2', '3', 0, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, false},
        {ENC_UTF8, 3, {'1', '2', 0, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, true},
        {ENC_UTF16_LE, 8, {'1', 0, '2', 0, '3', 0, 0, 0, FILL, FILL, FILL, FILL}, false},
        {ENC_UTF16_BE, 8, {0, '1', 0, '2', 0, '3', 0, 0, FILL, FILL, FILL, FILL}, false},
        {ENC_UTF16_LE, 7, {'1', 0, '2', 0, 0, 0, FILL, FILL, FILL, FILL, FILL, FILL}, true},
        {ENC_UTF16_LE, 1, {FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, true},
        {ENC_UTF32_LE, 12, {'1', 0, 0, 0, '2', 0, 0, 0, 0, 0, 0, 0}, true},
        {ENC_UTF32_BE, 8, {0, 0, 0, '1', 0, 0, 0, 0, FILL, FILL, FILL, FILL}, true},
    };
    for (const Case& c : cases)
    {
        Drovo::Support::Test::Bytes target(12, FILL);
        EXPECT_EQ(c.m_cut, WriteAsciiTextWithTerminator("123", 3, target.data(), c.m_capacity, c.m_encoding))
            << "encoding " << c.m_encoding << " capacity " << c.m_capacity;
        EXPECT_EQ(c.m_expected, target) << "encoding " << c.m_encoding << " capacity " << c.m_capacity;
    }
}

TEST(SqlToCFunctorHelpersTest, CStructureSizesMatchTheFixedTargetSizes)
{
    // An odd size such as 19 is possible only while the structure has an alignment of 1, so a
    // change that brings in padding fails here.
    EXPECT_EQ(19u, sizeof(CNumericStruct));
    EXPECT_EQ(28u, sizeof(CIntervalStruct));
}
