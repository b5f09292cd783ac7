/*
 * Exercises the conversion of binary and character values into C binary buffers, hexadecimal text
 * and fixed-size copies. The table-driven tests fill a target with FILL, run a functor on it with
 * a length cell and a recording listener, then compare the reported length, the posted keys and
 * the target bytes. Bytes past the expected output must still hold FILL, so an overrun fails as
 * surely as a short write. The reported length describes the whole value, not the part that
 * fitted, and a cut value posts StrRightTrunc.
 */
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"

#include "SqlToCFunctorTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    constexpr std::int64_t MIN64 = std::numeric_limits<std::int64_t>::min();
}

TEST(BinaryToCFunctorsTest, BytesIntoCBinaryWithPieceLengths)
{
    // m_written is the number of bytes that must reach the target, while m_reported is the length
    // of the whole value, so the two differ as soon as a value is cut.
    struct Case
    {
        std::int64_t m_sourceLength;
        std::int64_t m_capacity;
        std::int64_t m_written;
        std::int64_t m_reported;
        bool m_truncated;
    };
    // A source length of -6 means that 6 bytes are present and more follow, so even a capacity of
    // 16 reports truncation. MIN64 + 5 still counts as empty, while MIN64 + 6 is the first value
    // read as a magnitude: 2^63 - 6, which equals the maximum minus 5. The capacity of 8 keeps
    // that huge length from reading past the 16 source bytes.
    const Case cases[] = {
        {10, 4, 4, 10, true},                                 // cut to the capacity
        {10, 10, 10, 10, false},                              // fits exactly
        {0, 4, 0, 0, false},         {-6, 16, 6, 6, true},    // the first piece of a longer value: always reported cut
        {-6, 4, 4, 6, true},         {MIN64, 8, 0, 0, false}, // markers near the minimum mean an empty value
        {MIN64 + 5, 8, 0, 0, false}, {MIN64 + 6, 8, 8, std::numeric_limits<std::int64_t>::max() - 5, true},
    };
    Bytes source(16);
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        // Each byte differs from its neighbours, so a copy that starts at the wrong offset cannot
        // match.
        source[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    for (const Case& c : cases)
    {
        Bytes target(16, FILL);
        // The cell starts at a length that no row expects, so a functor that failed to write it
        // would be caught. The capacity goes to the constructor instead.
        std::int64_t length = 999;
        RecordingConversionListener listener;
        SqlToCFunctor<ZIV_SQL_VARBINARY, ZIV_C_BINARY> functor(c.m_capacity);
        functor(source.data(), c.m_sourceLength, target.data(), &length, &listener);
        const std::string label =
            "source " + std::to_string(c.m_sourceLength) + " capacity " + std::to_string(c.m_capacity);
        EXPECT_EQ(c.m_reported, length) << label;
        EXPECT_EQ(c.m_truncated ? "StrRightTrunc" : "", listener.Keys()) << label;
        // The comparison covers all 16 bytes, so a write beyond m_written fails even when the
        // copied part is right.
        Bytes expected(16, FILL);
        std::copy(source.begin(), source.begin() + c.m_written, expected.begin());
        EXPECT_EQ(expected, target) << label;
    }
}

TEST(BinaryToCFunctorsTest, CharacterSourcesIntoCBinaryKeepTheirCodeUnits)
{
    const Bytes wide = BytesOf(std::u16string(u"ab"));
    Bytes target(8, FILL);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    // Lengths count bytes, not characters: two UTF-16 code units give 4. Binary output gets no
    // terminator, which is why bytes 4 to 7 must still hold FILL.
    SqlToCFunctor<ZIV_SQL_WCHAR, ZIV_C_BINARY>(8)(wide.data(), 4, target.data(), &length, &listener);
    EXPECT_EQ(4, length);
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, FILL, FILL, FILL, FILL}), target);

    // A null target learns the length and nothing is posted.
    length = 0;
    // The capacity of 2 is below the 4 source bytes, so with a real target this value would be
    // cut.
    SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_BINARY>(2)(wide.data(), 4, nullptr, &length, &listener);
    EXPECT_EQ(4, length);
    EXPECT_EQ("", listener.Keys());

    // The length-cell variant takes its capacity from the cell.
    const std::int64_t sourceLength = 4;
    // The cell is both input and output here: it enters as the capacity 3 and leaves as the full
    // length 4. It must be set again before each such call.
    length = 3;
    CopyBytesToCBinaryFromLengthCell(wide.data(), &sourceLength, target.data(), &length, &listener);
    EXPECT_EQ(4, length);
    EXPECT_EQ("StrRightTrunc", listener.Keys());
}

TEST(BinaryToCFunctorsTest, SameLayoutCopiesSetTheSizeAndCopy)
{
    const double value = -1.5;
    double target = 0;
    std::int64_t length = 0;
    RecordingConversionListener listener;
    // The source length passed is 0, yet 8 bytes are copied, because the size comes from the
    // template argument alone.
    SameLayoutCopyFunctor<8>()(&value, 0, &target, &length, &listener);
    EXPECT_EQ(8, length);
    EXPECT_EQ(-1.5, target);

    const std::uint8_t date[6] = {0xE8, 0x07, 2, 0, 29, 0};
    std::uint8_t dateTarget[6] = {};
    CopySameLayoutValue6(date, 0, dateTarget, &length, &listener);
    EXPECT_EQ(6, length);
    EXPECT_EQ(Bytes(date, date + 6), Bytes(dateTarget, dateTarget + 6));

    length = 0;
    // The null target still yields the fixed size 1. The listener is shared by the three calls, so
    // its empty key list covers them all.
    CopySameLayoutValue1(date, 0, nullptr, &length, &listener);
    EXPECT_EQ(1, length);
    EXPECT_EQ("", listener.Keys());
}

TEST(BinaryToCFunctorsTest, HexadecimalTextIntoNarrowTargets)
{
    // The capacity counts bytes and includes the terminator, so a capacity of 5 is the smallest
    // that holds the four digits of a two-byte source.
    struct Case
    {
        std::int64_t m_capacity;
        std::string m_text; // expected text before the terminator
        bool m_truncated;
    };
    // Capacity 4 leaves room for three digits, which is rounded down to the whole pair "0A".
    // Capacity 2 leaves room for one digit, which is dropped, so only the terminator is written.
    const Case cases[] = {
        {5, "0AFF", false}, {4, "0A", true}, // half a byte never appears
        {3, "0A", true},    {2, "", true},   {1, "", true},
    };
    const std::uint8_t source[] = {0x0A, 0xFF};
    for (const Case& c : cases)
    {
        Bytes target(6, FILL);
        std::int64_t length = 0;
        RecordingConversionListener listener;
        SqlToCFunctor<ZIV_SQL_BINARY, ZIV_C_CHAR>(c.m_capacity)(source, 2, target.data(), &length, &listener);
        // Two source bytes make four digits, and the terminator is not counted. The figure is the
        // same for each capacity, so a caller can size a second attempt from it.
        EXPECT_EQ(4, length) << "capacity " << c.m_capacity;
        EXPECT_EQ(c.m_truncated ? "StrRightTrunc" : "", listener.Keys()) << "capacity " << c.m_capacity;
        Bytes expected(6, FILL);
        std::copy(c.m_text.begin(), c.m_text.end(), expected.begin());
        expected[c.m_text.size()] = 0;
        EXPECT_EQ(expected, target) << "capacity " << c.m_capacity;
    }

    // No room for the terminator: the buffer is left alone; a null target is a length query.
    Bytes target(2, FILL);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    SqlToCFunctor<ZIV_SQL_LONGVARBINARY, ZIV_C_CHAR>(0)(source, 2, target.data(), &length, &listener);
    EXPECT_EQ((Bytes{FILL, FILL}), target);
    EXPECT_EQ("StrRightTrunc", listener.Keys());
    // The listener still holds the post from the call before, so a count of 1 shows that the
    // length query added none.
    SqlToCFunctor<ZIV_SQL_LONGVARBINARY, ZIV_C_CHAR>(0)(source, 2, nullptr, &length, &listener);
    EXPECT_EQ(4, length);
    EXPECT_EQ(1u, listener.m_posts.size());
}

TEST(BinaryToCFunctorsTest, HexadecimalTextIntoWideTargets)
{
    // Capacity and reported length are in bytes of the target encoding: four digits are 8 bytes in
    // UTF-16 and 16 in UTF-32.
    struct Case
    {
        EncodingType m_encoding;
        std::int64_t m_capacity;
        std::int64_t m_reported;
        Bytes m_expected; // first 12 bytes of the target
        bool m_truncated;
    };
    // With 8 bytes of UTF-16 there are four code units, one of them for the terminator; the
    // remaining three are rounded down to one digit pair, so bytes 6 and 7 stay untouched. With 12
    // bytes of UTF-32, two digits and the terminator fill the buffer. A single byte cannot hold a
    // terminator, so nothing is written.
    const Case cases[] = {
        {ENC_UTF16_LE, 10, 8, {'0', 0, 'A', 0, 'F', 0, 'F', 0, 0, 0, FILL, FILL}, false},
        {ENC_UTF16_LE, 8, 8, {'0', 0, 'A', 0, 0, 0, FILL, FILL, FILL, FILL, FILL, FILL}, true},
        {ENC_UTF16_BE, 10, 8, {0, '0', 0, 'A', 0, 'F', 0, 'F', 0, 0, FILL, FILL}, false},
        {ENC_UTF32_LE, 12, 16, {'0', 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0}, true},
        {ENC_UTF16_LE, 1, 8, {FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, true},
    };
    const std::uint8_t source[] = {0x0A, 0xFF};
    for (const Case& c : cases)
    {
        Bytes target(12, FILL);
        std::int64_t length = 0;
        RecordingConversionListener listener;
        SqlToCFunctor<ZIV_SQL_VARBINARY, ZIV_C_WCHAR>(c.m_encoding, c.m_capacity)(source, 2, target.data(), &length,
                                                                                  &listener);
        const std::string label =
            "encoding " + std::to_string(c.m_encoding) + " capacity " + std::to_string(c.m_capacity);
        EXPECT_EQ(c.m_reported, length) << label;
        EXPECT_EQ(c.m_truncated ? "StrRightTrunc" : "", listener.Keys()) << label;
        EXPECT_EQ(c.m_expected, target) << label;
    }
}

TEST(BinaryToCFunctorsTest, LongBinaryValuesBecomeWideHexInFull)
{
    // More bytes than one slice of the widening, so the slices must join without gaps.
    Bytes source(300);
    for (std::size_t i = 0; i < source.size(); ++i)
    {
        // The cast wraps after 255, so the 300 bytes cover every byte value and then start again
        // at 0.
        source[i] = static_cast<std::uint8_t>(i);
    }
    // Two digits per byte and one terminator, at 2 bytes each, make 1202 bytes. This is an exact
    // fit, so nothing may be posted, and the reported 1200 leaves the terminator out.
    const std::int64_t capacity = 2 * (600 + 1);
    Bytes target(static_cast<std::size_t>(capacity), FILL);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    SqlToCFunctor<ZIV_SQL_VARBINARY, ZIV_C_WCHAR>(ENC_UTF16_LE, capacity)(source.data(), 300, target.data(), &length,
                                                                          &listener);
    EXPECT_EQ(1200, length);
    EXPECT_EQ("", listener.Keys());
    std::u16string expected;
    const char* digits = "0123456789ABCDEF";
    // The expected text is built one digit at a time, high half first, so 0x1F becomes "1F". It
    // does not depend on how the functor slices its work.
    for (std::uint8_t byte : source)
    {
        expected += static_cast<char16_t>(digits[byte >> 4]);
        expected += static_cast<char16_t>(digits[byte & 0xF]);
    }
    expected += u'\0';
    EXPECT_EQ(BytesOf(expected), target);
}
