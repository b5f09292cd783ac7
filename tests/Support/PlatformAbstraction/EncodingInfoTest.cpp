/*
 * Pins the per-encoding size facts and the length calculations built on them. Code-unit width and
 * maximum units per character are checked first, then the byte maximum that is their product, and
 * then the buffer-size functions that must saturate at the largest size_t instead of wrapping. The
 * remaining tests cover the search for a terminator, the rejection of values outside 0 to ENC_MAX,
 * and the lookup by name. Encodings without a named constant are addressed by number through Enc.
 */
#include "Support/PlatformAbstraction/EncodingInfo.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

using namespace Drovo::Support;

namespace
{
    constexpr std::size_t SIZE_MAX_VALUE = std::numeric_limits<std::size_t>::max();

    // Also builds values outside the valid range, such as -1 and ENC_MAX + 1, which the default
    // and error cases need.
    EncodingType Enc(std::int32_t in_value)
    {
        return static_cast<EncodingType>(in_value);
    }

    // Both ends are inclusive, so {34, 34} stands for a single value.
    struct ValueRange
    {
        std::int32_t m_first;
        std::int32_t m_last;
    };

    bool InRanges(std::int32_t in_value, const std::vector<ValueRange>& in_ranges)
    {
        for (const ValueRange& range : in_ranges)
        {
            if ((range.m_first <= in_value) && (in_value <= range.m_last))
            {
                return true;
            }
        }
        return false;
    }

    // The published size facts, written as ranges so that a slip in the value-by-value table shows.
    std::uint8_t ExpectedMaxCodeUnits(std::int32_t in_value)
    {
        // Counts code units, not bytes: value 3 lies in {3, 15} and gives 1, although its unit is
        // four bytes wide. The groups do not overlap, so their order does not matter.
        if (InRanges(in_value, {{3, 15},
                                {29, 31},
                                {34, 34},
                                {36, 36},
                                {40, 44},
                                {46, 50},
                                {52, 52},
                                {62, 62},
                                {66, 66},
                                {68, 69},
                                {82, 88},
                                {91, 108}}))
        {
            return 1;
        }
        if (InRanges(in_value, {{19, 19}, {119, 119}, {125, 125}, {127, 129}, {133, 133}, {136, 136}}))
        {
            return 3;
        }
        if (InRanges(in_value, {{0, 0}, {67, 67}}))
        {
            return 4;
        }
        if (InRanges(in_value, {{17, 17}, {24, 25}, {140, 140}}))
        {
            return 6;
        }
        if (InRanges(in_value, {{22, 22}, {27, 28}}))
        {
            return 8;
        }
        // Whatever no group lists takes two units. Value 1, UTF-16 LE, ends up here because a
        // surrogate pair is two units.
        return 2;
    }

    bool ExpectedAsciiCompatible(std::int32_t in_value)
    {
        // Values 1 to 4 are left out: their code units are wider than one byte, so ASCII text is
        // not stored in them as single bytes.
        return InRanges(in_value, {{0, 0},
                                   {5, 16},
                                   {20, 20},
                                   {29, 31},
                                   {33, 36},
                                   {40, 40},
                                   {54, 61},
                                   {68, 70},
                                   {82, 83},
                                   {85, 89},
                                   {91, 108},
                                   {140, 140}});
    }
}

TEST(EncodingInfo, TablesMatchTheRangesForEveryValueAndDefaultOutsideTheRange)
{
    // Runs two values past each end, so that the answers for invalid input are pinned too: two
    // units, width one, not ASCII compatible, not valid.
    for (std::int32_t value = -2; value <= ENC_MAX + 2; ++value)
    {
        SCOPED_TRACE(value);
        const bool valid = (0 <= value) && (value <= ENC_MAX);
        EXPECT_EQ(valid ? ExpectedMaxCodeUnits(value) : 2, EncodingInfo::GetMaxCodeUnitsPerChar(Enc(value)));
        EXPECT_EQ(valid && ExpectedAsciiCompatible(value), EncodingInfo::IsAsciiCompatible(Enc(value)));
        EXPECT_EQ(valid, EncodingInfo::IsValidEncodingType(Enc(value)));

        // Values 1 and 2 use two-byte units, 3 and 4 use four-byte units, and the others,
        // including the out-of-range ones, use single bytes.
        std::uint8_t width = 1;
        if ((1 == value) || (2 == value))
        {
            width = 2;
        }
        else if ((3 == value) || (4 == value))
        {
            width = 4;
        }
        EXPECT_EQ(width, EncodingInfo::GetNumBytesInCodeUnit(Enc(value)));
        // Ties the byte maximum to its two factors: value 1 gives 2 * 2 = 4, value 3 gives 4 * 1 =
        // 4, and an invalid value gives 1 * 2 = 2.
        EXPECT_EQ(static_cast<std::int32_t>(width) * EncodingInfo::GetMaxCodeUnitsPerChar(Enc(value)),
                  EncodingInfo::GetMaxBytesPerChar(Enc(value)));
    }
}

TEST(EncodingInfo, MaxBytesPerCharSamples)
{
    // The three Unicode forms reach four bytes in different ways: 1 * 4 for UTF-8, 2 * 2 for
    // UTF-16 and 4 * 1 for UTF-32.
    const std::array<std::pair<std::int32_t, std::int32_t>, 8> cases = {{{ENC_UTF8, 4},
                                                                         {ENC_UTF16_LE, 4},
                                                                         {ENC_UTF32_LE, 4},
                                                                         {ENC_US_ASCII, 1},
                                                                         {17, 6},
                                                                         {24, 6},
                                                                         {25, 6},
                                                                         {ENC_MAX, 6}}};
    for (const auto& [encoding, bytes] : cases)
    {
        EXPECT_EQ(bytes, EncodingInfo::GetMaxBytesPerChar(Enc(encoding))) << encoding;
    }
}

TEST(EncodingInfo, MaxNumCodeUnitsSaturates)
{
    EXPECT_EQ(40u, EncodingInfo::GetMaxNumCodeUnits(10, ENC_UTF8));
    EXPECT_EQ(10u, EncodingInfo::GetMaxNumCodeUnits(10, ENC_UTF32_LE));
    // The largest character count whose product with 4 still fits; one more character, on the next
    // line, would wrap and must give the maximum instead.
    EXPECT_EQ((SIZE_MAX_VALUE / 4) * 4, EncodingInfo::GetMaxNumCodeUnits(SIZE_MAX_VALUE / 4, ENC_UTF8));
    EXPECT_EQ(SIZE_MAX_VALUE, EncodingInfo::GetMaxNumCodeUnits(SIZE_MAX_VALUE / 4 + 1, ENC_UTF8));
    EXPECT_EQ(SIZE_MAX_VALUE, EncodingInfo::GetMaxNumCodeUnits(SIZE_MAX_VALUE, Enc(22)));
}

TEST(EncodingInfo, ConvertByteLength)
{
    struct Case
    {
        std::size_t m_length;
        EncodingType m_source;
        EncodingType m_target;
        std::size_t m_expected;
    };
    // Lengths are in bytes. The results fit length * target bytes per character / source unit
    // width, rounded up: 10 bytes of UTF-16 are at most 5 characters, or 10 * 4 / 2 = 20 bytes of
    // UTF-8, and 3 bytes of UTF-8 may need 3 * 4 / 1 = 12 bytes of UTF-16. The last row does not
    // saturate, because dividing by 4 brings the result back into range.
    const std::array<Case, 9> cases = {{
        {10, ENC_UTF16_LE, ENC_UTF8, 20},
        {3, ENC_UTF8, ENC_UTF16_LE, 12},
        {7, ENC_UTF32_LE, ENC_US_ASCII, 2}, // ceiling of 1.75
        {0, ENC_UTF8, ENC_UTF16_LE, 0},
        {SIZE_MAX_VALUE, ENC_UTF8, ENC_UTF8, SIZE_MAX_VALUE},
        {SIZE_MAX_VALUE, Enc(119), Enc(119), SIZE_MAX_VALUE},
        {SIZE_MAX_VALUE / 2, ENC_UTF8, ENC_UTF16_LE, SIZE_MAX_VALUE},
        // Exactly 2^64 after rounding: saturates instead of overflowing the conversion.
        {SIZE_MAX_VALUE / 2, ENC_UTF16_LE, ENC_UTF8, SIZE_MAX_VALUE},
        {SIZE_MAX_VALUE, ENC_UTF32_BE, ENC_US_ASCII, SIZE_MAX_VALUE / 4 + 1},
    }};
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, EncodingInfo::ConvertByteLength(c.m_length, c.m_source, c.m_target))
            << c.m_length << " " << c.m_source << "->" << c.m_target;
    }
}

TEST(EncodingInfo, NullTerminatedLengthScansWholeCodeUnits)
{
    struct Case
    {
        const char* m_name;
        std::vector<unsigned char> m_bytes;
        EncodingType m_encoding;
        // Bytes before the terminator, not code units: "AB" in UTF-16 gives 4.
        std::int64_t m_expected;
    };
    // The terminator is one whole zero unit on a unit boundary. In "UTF-16LE AB" the bytes at
    // offsets 3 and 4 are both zero but belong to different units; a scan that ignored boundaries
    // would return 3 instead of 4. The last row does the same for UTF-32, where half a unit is
    // zero.
    const std::vector<Case> cases = {
        {"empty UTF-16LE", {0, 0}, ENC_UTF16_LE, 0},
        {"UTF-8 abc", {'a', 'b', 'c', 0}, ENC_UTF8, 3},
        {"Latin-1 stops at zero byte", {0xE9, 0, 'x', 0}, ENC_LATIN1, 1},
        {"UTF-16LE AB", {'A', 0, 'B', 0, 0, 0}, ENC_UTF16_LE, 4},
        {"UTF-16LE U+0100", {0x00, 0x01, 0, 0}, ENC_UTF16_LE, 2},
        // Zero bytes inside non-zero units must not end the text.
        {"UTF-16BE AB", {0, 'A', 0, 'B', 0, 0}, ENC_UTF16_BE, 4},
        {"UTF-16BE empty", {0, 0, 'A', 0}, ENC_UTF16_BE, 0},
        {"UTF-32LE A U+0100", {'A', 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}, ENC_UTF32_LE, 8},
        {"UTF-32BE A U+10000", {0, 0, 0, 'A', 0, 1, 0, 0, 0, 0, 0, 0}, ENC_UTF32_BE, 8},
        {"UTF-32BE a unit with a zero low half", {0, 1, 0, 0, 0, 0, 0, 0}, ENC_UTF32_BE, 4},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.m_expected, EncodingInfo::GetNullTerminatedStringLength(c.m_bytes.data(), c.m_encoding))
            << c.m_name;
    }

    // Units are read byte-wise: an odd address is fine.
    const unsigned char unaligned[] = {0xFF, 'A', 0, 'B', 0, 0, 0};
    // The + 1 skips the 0xFF filler, so the text begins at 'A' and its two units take four bytes.
    EXPECT_EQ(4, EncodingInfo::GetNullTerminatedStringLength(unaligned + 1, ENC_UTF16_LE));
}

TEST(EncodingInfo, CheckEncodingTypeThrowsOutsideTheRange)
{
    EXPECT_NO_THROW(EncodingInfo::CheckEncodingType(ENC_UTF8));
    EXPECT_NO_THROW(EncodingInfo::CheckEncodingType(ENC_MAX));
    // One step below the range, one step above it, and the most negative value.
    for (const std::int32_t value : {-1, ENC_MAX + 1, std::numeric_limits<std::int32_t>::min()})
    {
        try
        {
            EncodingInfo::CheckEncodingType(Enc(value));
            // Unlike FAIL, this does not leave the test, so the remaining values are still tried.
            ADD_FAILURE() << "no exception for " << value;
        }
        catch (const ErrorException& e)
        {
            EXPECT_EQ(DIAG_GENERAL_ERROR, e.GetDiagState());
            EXPECT_EQ(SUPPORT_ERROR, e.GetComponentId());
            // The exception carries a message key rather than finished text, and -1 for both row
            // and column.
            EXPECT_EQ(drovo_wstring(u"EncodingNotRecog"), e.GetMessageKeyOrText());
            EXPECT_EQ(-1, e.GetRowNumber());
            EXPECT_EQ(-1, e.GetColumnNumber());
        }
    }
}

TEST(EncodingInfo, GetEncodingTypeMapsNames)
{
    EXPECT_EQ(ENC_LATIN1, EncodingInfo::GetEncodingType("latin1"));
    EXPECT_EQ(ENC_UTF16_LE, EncodingInfo::GetEncodingType("utf-16le"));
    // An unknown name throws here; it is not reported as ENC_INVALID.
    EXPECT_THROW(EncodingInfo::GetEncodingType("no-such-encoding"), ErrorException);
}
