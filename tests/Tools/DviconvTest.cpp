/*
 * Checks the dviconv character converters in three ways: tables of worked inputs with their exact
 * bytes, agreement with ICU over the pairs dviconv_fn offers, and the edges of a call, such as a
 * full target, the size bound and the substitution sequence. Conversions mainly go through
 * RunConverter, which makes one call into a fixed buffer and reports what was consumed and
 * written, or through ConvertPiecewise, which repeats calls as a stream would. For the ICU
 * comparison SampleText builds a text both ends can hold, and IcuConvert supplies the expected
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <unicode/ucnv.h>

#include "Tools/dviconv.h"

using namespace Drovo::Support;

namespace
{
    using Bytes = std::vector<uint8_t>;

    struct RunResult
    {
        int32_t m_result;
        size_t m_consumed;
        Bytes m_output;
    };

    // A target buffer that the converter may fill but never grow.
    buf FixedTarget(Bytes& io_storage)
    {
        // The buf keeps a bare pointer into io_storage, so the vector must outlive it and must not
        // be resized until the last call that writes through it.
        buf target{};
        target.data = io_storage.data();
        target.size = io_storage.size();
        target.flags = BUF_MAPPED;
        return target;
    }

    // One converter call on a fresh source and target. The pair must be a supported one: the null
    // check records a failure but does not stop the call below it.
    RunResult RunConverter(int in_src, int in_dst, uint32_t in_flags, const Bytes& in_input, size_t in_room = 256)
    {
        dviconv_t fn = dviconv_fn(in_src, in_dst);
        EXPECT_NE(nullptr, fn);
        buf source{};
        buf_view(&source, in_input.data(), in_input.size());
        // The filler makes a byte that was counted in put but not written show up as 0xEE, where a
        // zero could pass for the high half of a UTF-16 unit.
        Bytes storage(in_room, 0xEE);
        buf target = FixedTarget(storage);
        const int32_t result = fn(&source, &target, in_flags);
        storage.resize(target.put);
        return {result, source.get, storage};
    }

    // Converts in one call with ample room.
    Bytes ConvertWhole(int in_src, int in_dst, const Bytes& in_input)
    {
        // The target gets exactly the bound dviconv_max gives, so a bound that is too small ends
        // the call with a full target and fails the check for 0 below.
        const int32_t max = dviconv_max(in_src, in_dst, in_input.size());
        EXPECT_GE(max, 0);
        RunResult run = RunConverter(in_src, in_dst, DVICONV_FINAL, in_input, static_cast<size_t>(max));
        EXPECT_EQ(0, run.m_result);
        EXPECT_EQ(in_input.size(), run.m_consumed);
        return run.m_output;
    }

    // The same conversion with the target handed over in pieces of in_room bytes and the source
    // fed in chunks of in_chunk bytes, moving the unconsumed tail forward as a stream would.
    Bytes ConvertPiecewise(int in_src, int in_dst, const Bytes& in_input, size_t in_chunk, size_t in_room)
    {
        // in_room must hold the longest single character of the target, four bytes for UTF-8,
        // UTF-16 and UTF-32. With less, the inner loop would get DVICONV_FULL again and again
        // without moving, and the guard counts passes of the outer loop alone.
        dviconv_t fn = dviconv_fn(in_src, in_dst);
        Bytes output;
        Bytes pending;
        size_t offset = 0;
        for (int guard = 0; guard < 1000000; ++guard)
        {
            // The last piece may be shorter than in_chunk: 10 bytes in chunks of 3 go in as 3, 3,
            // 3 and 1. An empty input takes 0 bytes and is the last piece on the first pass.
            const size_t take = std::min(in_chunk, in_input.size() - offset);
            pending.insert(pending.end(), in_input.begin() + offset, in_input.begin() + offset + take);
            offset += take;
            const bool last = offset == in_input.size();
            buf source{};
            buf_view(&source, pending.data(), pending.size());
            int32_t result;
            // The source keeps its read position across these calls while the target is new each
            // time, so a full target costs nothing but another call.
            do
            {
                Bytes storage(in_room);
                buf target = FixedTarget(storage);
                // The final flag waits until the whole input has been appended. Set earlier, it
                // would turn a character cut by the chunk edge into a replacement character.
                result = fn(&source, &target, last ? DVICONV_FINAL : 0u);
                output.insert(output.end(), storage.begin(), storage.begin() + target.put);
            } while (DVICONV_FULL == result);
            // What the converter left unread stays in front of the next chunk. Fed one byte at a
            // time, E2 82 AC is pending as E2, then as E2 82, and is consumed on the third pass.
            pending.erase(pending.begin(), pending.begin() + source.get);
            if (last)
            {
                EXPECT_EQ(0, result);
                // A UTF-16BE source leaves an odd last byte behind.
                EXPECT_LE(pending.size(), 1u);
                return output;
            }
        }
        // Reached when the passes run out before the input does, as with an in_chunk of 0.
        ADD_FAILURE() << "no progress";
        return output;
    }

    // The names stand in the order of the type numbers, which index them without a range check.
    // Those with LE or BE in them make ICU write no byte order mark, which would otherwise appear
    // in the expected bytes.
    const char* IcuName(int in_type)
    {
        static const char* const names[DVICONV_TYPE_COUNT] = {"UTF-8",    "UTF-16LE",   "UTF-16BE",    "UTF-32LE",
                                                              "UTF-32BE", "ISO-8859-1", "windows-1252"};
        return names[in_type];
    }

    // The reference answer, worked out without the code under test.
    Bytes IcuConvert(int in_src, int in_dst, const Bytes& in_input)
    {
        UErrorCode status = U_ZERO_ERROR;
        // Four times the input covers the largest growth, one single-byte character to a UTF-32
        // unit; the 16 extra bytes keep the buffer non-empty for an empty input.
        Bytes output(in_input.size() * 4 + 16);
        // ucnv_convert takes the target's name before the source's, the reverse of this function's
        // parameters.
        const int32_t length =
            ucnv_convert(IcuName(in_dst), IcuName(in_src), reinterpret_cast<char*>(output.data()),
                         static_cast<int32_t>(output.size()), reinterpret_cast<const char*>(in_input.data()),
                         static_cast<int32_t>(in_input.size()), &status);
        EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
        output.resize(static_cast<size_t>(length));
        return output;
    }

    // Text each source type can hold, long enough to cross the vector stages, with runs of ASCII,
    // accented letters and (for Unicode sources) characters beyond the Basic Multilingual Plane.
    Bytes SampleText(int in_src, int in_dst)
    {
        std::u16string text;
        // The flags keep the text to characters both ends can hold, so the comparison does not
        // hang on how unmappable characters are replaced. The euro, trade mark and OE signs exist
        // in CP1252 but not in Latin-1; the Chinese characters and the emoji need Unicode at both
        // ends.
        const bool singleByteTarget = DVICONV_LATIN1 == in_dst || DVICONV_CP1252 == in_dst;
        const bool singleByteSource = DVICONV_LATIN1 == in_src || DVICONV_CP1252 == in_src;
        for (int i = 0; i < 40; ++i)
        {
            text += u"The quick brown fox jumps over the lazy dog ";
            text += u"\u00e9\u00e8\u00ff";
            if (DVICONV_LATIN1 != in_src && DVICONV_LATIN1 != in_dst)
            {
                text += u"\u20ac\u2122\u0152";
            }
            if (!singleByteTarget && !singleByteSource)
            {
                text += u"\u4e2d\u6587\U0001F600";
            }
            // The padding grows from 0 to 16 letters and then starts again, so the accented
            // letters that follow fall at changing offsets within a vector block.
            text += std::u16string(static_cast<size_t>(i % 17), u'x');
        }
        // The characters are copied as they lie in memory, which is UTF-16LE on a little-endian
        // processor.
        Bytes utf16(reinterpret_cast<const uint8_t*>(text.data()),
                    reinterpret_cast<const uint8_t*>(text.data() + text.size()));
        return DVICONV_UTF16LE == in_src ? utf16 : IcuConvert(DVICONV_UTF16LE, in_src, utf16);
    }

    Bytes Utf16(std::u16string in_text)
    {
        return Bytes(reinterpret_cast<const uint8_t*>(in_text.data()),
                     reinterpret_cast<const uint8_t*>(in_text.data() + in_text.size()));
    }

    // The list comes from dviconv_fn itself, so a converter that vanished would silently drop out
    // of the tests that loop over it; ConverterTableHoldsExactlyTheSupportedPairs is what notices
    // that.
    std::vector<std::pair<int, int>> SupportedPairs()
    {
        std::vector<std::pair<int, int>> pairs;
        for (int s = 0; s < DVICONV_TYPE_COUNT; ++s)
        {
            for (int d = 0; d < DVICONV_TYPE_COUNT; ++d)
            {
                if (dviconv_fn(s, d))
                {
                    pairs.emplace_back(s, d);
                }
            }
        }
        return pairs;
    }
}

// The expected numbers are written out because later cases use them bare. A name without a byte
// order means little-endian, and a name must match whole: a trailing space is refused, and so is
// "windows-1252", although ICU knows it.
TEST(DviconvTest, TypeNamesIgnoreCase)
{
    const struct
    {
        const char* m_name;
        int m_type;
    } cases[] = {
        {"UTF-8", 0},    {"utf8", 0},    {"Utf16", 1},  {"utf-16LE", 1},   {"utf-16be", 2},  {"UTF32", 3},
        {"utf-32le", 3}, {"UTF32BE", 4}, {"Latin1", 5}, {"ISO-8859-1", 5}, {"iso8859-1", 5}, {"CP1252", 6},
        {"MS-ANSI", 6},  {"msansi", 6},  {"ascii", -1}, {"utf-8 ", -1},    {"", -1},         {"windows-1252", -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_type, dviconv_type(c.m_name)) << c.m_name;
    }
    EXPECT_EQ(-1, dviconv_type(nullptr));
}

// UTF-32 is a target but not a source, the two UTF-16 orders do not convert into each other, and
// no type converts to itself.
TEST(DviconvTest, ConverterTableHoldsExactlyTheSupportedPairs)
{
    // [source][target]: 1 where a converter exists.
    const int expected[DVICONV_TYPE_COUNT][DVICONV_TYPE_COUNT] = {
        {0, 1, 1, 1, 1, 1, 1}, {1, 0, 0, 0, 0, 1, 1}, {1, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 0, 1}, {1, 1, 1, 0, 0, 1, 0},
    };
    for (int s = 0; s < DVICONV_TYPE_COUNT; ++s)
    {
        for (int d = 0; d < DVICONV_TYPE_COUNT; ++d)
        {
            // Comparing truth values catches an unexpected converter as well as a missing one.
            EXPECT_EQ(1 == expected[s][d], nullptr != dviconv_fn(s, d)) << s << " -> " << d;
        }
    }
    EXPECT_EQ(nullptr, dviconv_fn(7, 0));
    EXPECT_EQ(nullptr, dviconv_fn(0, 7));
    EXPECT_EQ(nullptr, dviconv_fn(-1, 1));
}

// The bound follows the widest growth of the pair, not the exact need: 10 UTF-16 bytes are 5 units
// of up to 3 UTF-8 bytes, hence 15, while one Latin-1 byte is allowed 3 although it needs at most
// 2. A partial unit rounds up, so 3 bytes of UTF-32 count as one character. The largest accepted
// result here is 1073741823 * 2 = 2147483646; one more input byte passes INT32_MAX and gives -1. A
// bound is also given for UTF-32 to Latin-1, which has no converter.
TEST(DviconvTest, MaxSizes)
{
    const struct
    {
        int m_src;
        int m_dst;
        uint64_t m_length;
        int32_t m_expected;
    } cases[] = {
        {DVICONV_UTF16LE, DVICONV_UTF8, 10, 15},
        {DVICONV_LATIN1, DVICONV_UTF8, 1, 3},
        {DVICONV_UTF32LE, DVICONV_LATIN1, 3, 1},
        {DVICONV_UTF8, DVICONV_UTF16LE, 7, 14},
        {DVICONV_UTF8, DVICONV_UTF32BE, 0, 0},
        {DVICONV_UTF8, DVICONV_UTF16LE, 1073741823, 2147483646},
        {DVICONV_UTF8, DVICONV_UTF16LE, 1073741824, -1},     // result above INT32_MAX
        {DVICONV_UTF8, DVICONV_UTF32LE, UINT64_MAX / 2, -1}, // product would overflow
        {DVICONV_UTF32LE, DVICONV_LATIN1, UINT64_MAX - 3, -1},
        {7, DVICONV_UTF8, 1, -1},
        {DVICONV_UTF8, -1, 1, -1},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.m_expected, dviconv_max(c.m_src, c.m_dst, c.m_length))
            << c.m_src << "->" << c.m_dst << " " << c.m_length;
    }
}

// Lenient decoding replaces a malformed sequence as a whole, so ED A0 80 gives one U+FFFD. Strict
// decoding gives one for each byte that cannot belong to a valid sequence, here three, yet a valid
// beginning cut short, such as E2 82, still gives one. Single-byte targets get 0x1A instead. For a
// pair, U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, make D83D and its lower ten,
// 0x200, make DE00, stored little-endian as 3D D8 00 DE.
TEST(DviconvTest, DecodingAndMappingCases)
{
    constexpr uint32_t F = DVICONV_FINAL;
    constexpr uint32_t S = DVICONV_STRICT;
    const struct
    {
        const char* m_what;
        int m_src;
        int m_dst;
        uint32_t m_flags;
        Bytes m_input;
        // 0 when the call is done, -2 when the source ends inside a character and more input is
        // needed. An odd last byte gives -2 from UTF-16LE even with the final flag, but 0 from
        // UTF-16BE, where only the consumed count shows it.
        int32_t m_result;
        // On -2 this stops before the cut character: 41 E2 82 counts 1, and the caller must offer
        // E2 82 again with what follows.
        size_t m_consumed;
        Bytes m_output;
    } cases[] = {
        {"cut sequence waits for more input", 0, 1, 0, {0x41, 0xE2, 0x82}, -2, 1, {0x41, 0}},
        {"cut sequence at the end is replaced", 0, 1, F, {0xE2, 0x82}, 0, 2, {0xFD, 0xFF}},
        {"strict cut sequence waits", 0, 1, S, {0xE2, 0x82}, -2, 0, {}},
        {"strict cut sequence at the end", 0, 1, S | F, {0xE2, 0x82}, 0, 2, {0xFD, 0xFF}},
        {"overlong lenient", 0, 1, F, {0xC0, 0xAF}, 0, 2, {0xFD, 0xFF}},
        {"overlong strict", 0, 1, S | F, {0xC0, 0xAF}, 0, 2, {0xFD, 0xFF, 0xFD, 0xFF}},
        {"encoded surrogate lenient", 0, 1, F, {0xED, 0xA0, 0x80}, 0, 3, {0xFD, 0xFF}},
        {"encoded surrogate strict", 0, 1, S | F, {0xED, 0xA0, 0x80}, 0, 3, {0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF}},
        {"above U+10FFFF lenient", 0, 1, F, {0xF4, 0x90, 0x80, 0x80}, 0, 4, {0xFD, 0xFF}},
        {"above U+10FFFF strict",
         0,
         1,
         S | F,
         {0xF4, 0x90, 0x80, 0x80},
         0,
         4,
         {0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF, 0xFD, 0xFF}},
        {"lead F5 lenient", 0, 1, F, {0xF5, 0x80, 0x80, 0x80, 0x41}, 0, 5, {0xFD, 0xFF, 0x41, 0}},
        {"lead F7 lenient to UTF-32", 0, 3, F, {0xF7, 0xBF, 0xBF, 0xBF}, 0, 4, {0xFD, 0xFF, 0, 0}},
        {"lead F5 lenient to Latin-1", 0, 5, F, {0xF5, 0x80, 0x80, 0x80}, 0, 4, {0x1A}},
        {"U+10FFFF lenient", 0, 1, F, {0xF4, 0x8F, 0xBF, 0xBF}, 0, 4, {0xFF, 0xDB, 0xFF, 0xDF}},
        {"U+1F600 to a surrogate pair", 0, 1, F, {0xF0, 0x9F, 0x98, 0x80}, 0, 4, {0x3D, 0xD8, 0x00, 0xDE}},
        {"five-byte form lenient", 0, 1, F, {0xF8, 0x88, 0x80, 0x80, 0x80}, 0, 5, {0xFD, 0xFF}},
        {"stray continuation and FF", 0, 1, F, {0x80, 0xFF}, 0, 2, {0xFD, 0xFF, 0xFD, 0xFF}},
        {"sequence broken by ASCII", 0, 1, F, {0xC3, 0x41}, 0, 2, {0xFD, 0xFF, 0x41, 0x00}},
        {"UTF-8 to UTF-16BE",
         0,
         2,
         F,
         {0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80},
         0,
         6,
         {0x00, 0xE9, 0xD8, 0x3D, 0xDE, 0x00}},
        {"UTF-8 to UTF-32BE", 0, 4, F, {0xF0, 0x9F, 0x98, 0x80}, 0, 4, {0x00, 0x01, 0xF6, 0x00}},
        {"UTF-8 to CP1252", 0, 6, F, {0xE2, 0x82, 0xAC, 0xE4, 0xB8, 0xAD}, 0, 6, {0x80, 0x1A}},
        {"one UTF-16LE byte even when final", 1, 0, F, {0x41}, -2, 0, {}},
        {"high surrogate at the end waits", 1, 0, 0, {0x41, 0x00, 0x3D, 0xD8}, -2, 2, {0x41}},
        {"high surrogate at the end replaced", 1, 0, F, {0x3D, 0xD8}, 0, 2, {0xEF, 0xBF, 0xBD}},
        {"high surrogate then a letter", 1, 0, F, {0x3D, 0xD8, 0x41, 0x00}, 0, 4, {0xEF, 0xBF, 0xBD, 0x41}},
        {"lone low surrogate", 1, 0, F, {0x00, 0xDE}, 0, 2, {0xEF, 0xBF, 0xBD}},
        {"surrogate pair to UTF-8", 1, 0, F, {0x3D, 0xD8, 0x00, 0xDE}, 0, 4, {0xF0, 0x9F, 0x98, 0x80}},
        {"euro to CP1252", 1, 6, F, {0xAC, 0x20}, 0, 2, {0x80}},
        {"euro to Latin-1", 1, 5, F, {0xAC, 0x20}, 0, 2, {0x1A}},
        {"C1 control to CP1252 is defined only for the gaps", 1, 6, F, {0x81, 0x00, 0x80, 0x00}, 0, 4, {0x81, 0x1A}},
        {"UTF-16BE to UTF-8 leaves an odd byte", 2, 0, F, {0x00, 0xE9, 0x01}, 0, 2, {0xC3, 0xA9}},
        {"UTF-16BE pair to UTF-8", 2, 0, F, {0xD8, 0x3D, 0xDE, 0x00}, 0, 4, {0xF0, 0x9F, 0x98, 0x80}},
        {"UTF-16BE cut pair waits", 2, 0, 0, {0x00, 0x41, 0xD8, 0x3D}, -2, 2, {0x41}},
        {"CP1252 euro to UTF-8", 6, 0, 0, {0x80}, 0, 1, {0xE2, 0x82, 0xAC}},
        {"CP1252 gap byte to Latin-1", 6, 5, 0, {0x81, 0x8D, 0x9F, 0xE9}, 0, 4, {0x81, 0x8D, 0x1A, 0xE9}},
        {"CP1252 to UTF-16BE", 6, 2, 0, {0x99}, 0, 1, {0x21, 0x22}},
        {"Latin-1 C1 to CP1252", 5, 6, 0, {0x80, 0x81, 0x9F, 0xA0}, 0, 4, {0x1A, 0x81, 0x1A, 0xA0}},
        {"Latin-1 to UTF-32LE", 5, 3, 0, {0xE9}, 0, 1, {0xE9, 0, 0, 0}},
        {"Latin-1 to UTF-32BE", 5, 4, 0, {0xE9}, 0, 1, {0, 0, 0, 0xE9}},
        {"Latin-1 to UTF-8", 5, 0, 0, {0x41, 0xFF}, 0, 2, {0x41, 0xC3, 0xBF}},
    };
    for (const auto& c : cases)
    {
        // The default room of 256 bytes is far more than these cases write, so none of them can
        // stop on a full target.
        const RunResult run = RunConverter(c.m_src, c.m_dst, c.m_flags, c.m_input);
        EXPECT_EQ(c.m_result, run.m_result) << c.m_what;
        EXPECT_EQ(c.m_consumed, run.m_consumed) << c.m_what;
        EXPECT_EQ(c.m_output, run.m_output) << c.m_what;
    }
}

TEST(DviconvTest, FullTargetStopsAtACharacterAndResumes)
{
    // U+00E9 U+20AC into exactly two single bytes.
    RunResult run = RunConverter(DVICONV_UTF8, DVICONV_CP1252, DVICONV_FINAL, {0xC3, 0xA9, 0xE2, 0x82, 0xAC}, 2);
    // A target filled to its last byte by the end of the input counts as done, not as full.
    EXPECT_EQ(0, run.m_result);
    EXPECT_EQ((Bytes{0xE9, 0x80}), run.m_output);

    const Bytes input{0xE9, 0xE9};
    buf source{};
    buf_view(&source, input.data(), input.size());
    Bytes storage(4);
    buf target = FixedTarget(storage);
    // The buffer claims half of its four bytes, so that raising the size later lets the same
    // target go on without moving.
    target.size = 2;
    dviconv_t fn = dviconv_fn(DVICONV_LATIN1, DVICONV_UTF8);
    EXPECT_EQ(DVICONV_FULL, fn(&source, &target, DVICONV_FINAL));
    // The first E9 became C3 A9 and filled the target; the second was left unread rather than half
    // written.
    EXPECT_EQ(1u, source.get);
    EXPECT_EQ(2u, target.put);
    target.size = 4;
    // Neither position is reset: the call resumes at source byte 1 and target byte 2, which is how
    // a caller continues after making room.
    EXPECT_EQ(0, fn(&source, &target, DVICONV_FINAL));
    EXPECT_EQ((Bytes{0xC3, 0xA9, 0xC3, 0xA9}), storage);

    // A surrogate pair needs all four bytes: three free bytes take nothing.
    run = RunConverter(DVICONV_UTF8, DVICONV_UTF16LE, DVICONV_FINAL, {0x41, 0xF0, 0x9F, 0x98, 0x80}, 5);
    EXPECT_EQ(DVICONV_FULL, run.m_result);
    // The letter took two of the five bytes, and the emoji's four source bytes stay unread for the
    // next call.
    EXPECT_EQ(1u, run.m_consumed);
    EXPECT_EQ((Bytes{0x41, 0x00}), run.m_output);

    // A big-endian target is swapped even when the call stops early.
    run = RunConverter(DVICONV_LATIN1, DVICONV_UTF32BE, 0, {0x41, 0x42}, 6);
    EXPECT_EQ(DVICONV_FULL, run.m_result);
    // Six bytes hold one UTF-32 unit; the two left over are not used, and the second letter waits.
    EXPECT_EQ((Bytes{0, 0, 0, 0x41}), run.m_output);
}

TEST(DviconvTest, EveryPairMatchesIcuWholeAndPiecewise)
{
    for (const auto& [src, dst] : SupportedPairs())
    {
        const Bytes input = SampleText(src, dst);
        const Bytes expected = IcuConvert(src, dst, input);
        // The whole conversion and the pieces are held to the same ICU bytes, so a fault that
        // appears only at a chunk or target edge shows as a piecewise failure alone.
        EXPECT_EQ(expected, ConvertWhole(src, dst, input)) << src << " -> " << dst;
        // Small pieces cut characters at both ends; 37 and 61 cross the vector stages unevenly.
        const size_t shapes[][2] = {{1, 4}, {3, 5}, {37, 61}, {4096, 7}};
        for (const auto& shape : shapes)
        {
            EXPECT_EQ(expected, ConvertPiecewise(src, dst, input, shape[0], shape[1]))
                << src << " -> " << dst << " chunk " << shape[0] << " room " << shape[1];
        }
    }
}

TEST(DviconvTest, MaxCoversTheWorstCaseOfEveryPair)
{
    // Inputs that expand the most: three-byte output per Latin-1/CP1252 byte, FFFD per stray
    // byte, surrogates per lone byte.
    const Bytes worst[DVICONV_TYPE_COUNT] = {
        Bytes(9, 0x80), Utf16(u"\u0800\u0800\u0800"), Bytes{0x08, 0x00, 0x08, 0x00}, {}, {}, Bytes(9, 0xFF),
        Bytes(9, 0x80)};
    for (const auto& [src, dst] : SupportedPairs())
    {
        // The run gets exactly this many bytes, so a bound one byte short of the need would end in
        // a full target. Nine stray 0x80 bytes, for instance, become nine U+FFFD, which take 9 * 4
        // = 36 bytes in UTF-32.
        const int32_t max = dviconv_max(src, dst, worst[src].size());
        const RunResult run = RunConverter(src, dst, DVICONV_FINAL, worst[src], static_cast<size_t>(max));
        EXPECT_EQ(0, run.m_result) << src << " -> " << dst;
        EXPECT_LE(run.m_output.size(), static_cast<size_t>(max));
    }
}

TEST(DviconvTest, LongUtf16BeSourceUsesAHeapCopy)
{
    // 3000 characters make 6000 source bytes, and U+00E9 takes two bytes in UTF-8 as well, so the
    // 6000 bytes of room are an exact fit. The odd byte makes the source 6001 long, of which 6000
    // may be consumed.
    std::u16string text(3000, u'\u00e9');
    Bytes input = IcuConvert(DVICONV_UTF16LE, DVICONV_UTF16BE, Utf16(text));
    input.push_back(0x00); // odd byte stays in the source
    const RunResult run = RunConverter(DVICONV_UTF16BE, DVICONV_UTF8, DVICONV_FINAL, input, 6000);
    EXPECT_EQ(0, run.m_result);
    EXPECT_EQ(6000u, run.m_consumed);
    EXPECT_EQ(6000u, run.m_output.size());
    EXPECT_EQ(0xC3, run.m_output.front());
    EXPECT_EQ(0xA9, run.m_output.back());
}

TEST(DviconvTest, SubstitutionSequences)
{
    const Bytes expected[DVICONV_TYPE_COUNT] = {{0xEF, 0xBF, 0xBD}, {0xFD, 0xFF}, {0xFF, 0xFD}, {0xFD, 0xFF, 0, 0},
                                                {0, 0, 0xFF, 0xFD}, {0x1A},       {0x1A}};
    for (int type = 0; type < DVICONV_TYPE_COUNT; ++type)
    {
        buf out{};
        // Text already in the buffer shows that the sequence is appended, not written over it; the
        // tail is read from behind these two bytes.
        buf_append(&out, "ab", 2);
        EXPECT_EQ(0, dviconv_sub(type, &out));
        Bytes tail(buf_rpos(&out) + 2, buf_wpos(&out));
        EXPECT_EQ(expected[type], tail) << type;
        buf_free(&out);
    }

    // A full buffer grows to take the sequence.
    buf full{};
    buf_fit(&full, 8);
    buf_fill(&full, 'x');
    // Without a buffer that is really full, the sequence could fit in spare room and growth would
    // go untested.
    ASSERT_EQ(full.size, full.put);
    dviconv_sub(DVICONV_UTF16BE, &full);
    // Eight filler bytes and the two of a big-endian U+FFFD, which must land right behind the
    // filler.
    EXPECT_EQ(10u, buf_leng(&full));
    EXPECT_EQ(0xFF, full.data[8]);
    EXPECT_EQ(0xFD, full.data[9]);
    buf_free(&full);
}

// The pattern is a regular expression matched against what the dying child process prints, hence
// the escaped parentheses. The cast in the condition turns a negative type into a large number, so
// one comparison refuses both ends of the range.
TEST(DviconvDeathTest, SubstitutionOfAnUnknownTypeEndsTheProcess)
{
    buf out{};
    EXPECT_DEATH(dviconv_sub(DVICONV_TYPE_COUNT, &out), "\\(uint\\)dst < DVICONV_TYPE_COUNT");
}
