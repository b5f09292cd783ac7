/*
 * Converts text between UTF-16 strings and byte encodings in both directions and compares the
 * results with ICU's own output or with bytes written out by hand. Most encoding tests go through
 * the fixture's Encode helper, which leaves guard bytes behind the room it reports. The remaining
 * tests pin down what happens with null, empty, malformed and oversized input, and how ICU
 * converters are borrowed from a pool and returned. The pool lives in the converter object, so
 * later calls in one test can reuse what earlier calls left there.
 */
#include "ConverterTestSupport.h"

#include <cstring>

#include <unicode/ucnv.h>

#include "Support/PlatformAbstraction/WideStringConverter.h"
#include "Support/drovo_wstring.h"

using namespace Drovo::Support;
using namespace ConverterTest;

namespace
{
    // The number is cast because the tests have no named constant for this encoding; the type
    // mapping test checks that it really names "ibm-5348".
    constexpr EncodingType ENC_IBM_5348 = static_cast<EncodingType>(96);

    // Tells whether ICU has a converter for the encoding. An ambiguous alias still counts as
    // usable; any other warning or error does not. ucnv_close accepts null, so the failure path
    // needs no check of its own.
    bool CanOpen(EncodingType in_encoding)
    {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(ICUUtils::GetEncoding(in_encoding), &status);
        const bool ok = converter && (U_ZERO_ERROR == status || U_AMBIGUOUS_ALIAS_WARNING == status);
        ucnv_close(converter);
        return ok;
    }

    // Copies by length, so NUL characters inside the string are kept and compared too.
    std::u16string Text(const drovo_wstring& in_string)
    {
        return std::u16string(in_string.GetConstBuffer(), static_cast<std::size_t>(in_string.GetLength()));
    }

    class WideStringConverterTest : public PlatformFixture
    {
    protected:
        WideStringConverter m_converter;

        // Returns the whole buffer, filled with 0xEE and four bytes larger than the room the
        // converter is told about, so a test can see which bytes stayed untouched. When
        // out_truncated is set, out_result may be the length needed and exceed in_room, so do not
        // use it as a count of valid bytes without checking the flag.
        Bytes Encode(const std::u16string& in_text, EncodingType in_encoding, std::int32_t in_room, bool& out_truncated,
                     std::int32_t& out_result)
        {
            Bytes out(static_cast<std::size_t>(in_room) + 4, 0xEE);
            out_result = m_converter.ConvertFromWString(reinterpret_cast<const UChar*>(in_text.data()),
                                                        static_cast<std::int32_t>(in_text.size()), out.data(), in_room,
                                                        in_encoding, out_truncated);
            return out;
        }
    };
}

TEST_F(WideStringConverterTest, RoundTripsThroughEveryFastPathAndIcu)
{
    // Mixes characters of one to four UTF-8 bytes, including a surrogate pair, with a long ASCII
    // run, so both the multi-byte handling and any block-wise ASCII handling are exercised.
    const std::u16string unicodeText =
        u"Gr\u00fc\u00dfe \u20ac \u4e2d\u6587 \U0001F600 and plain ASCII long enough for vectors";
    // Uses only characters that the single-byte western encodings can represent, since anything
    // else could not survive the round trip.
    const std::u16string westernText =
        u"Caf\u00e9 cr\u00e8me br\u00fbl\u00e9e \u00e0 la carte, 100% plain ASCII after it";
    const struct
    {
        EncodingType m_encoding;
        const std::u16string* m_text;
    } cases[] = {
        {ENC_UTF8, &unicodeText},     {ENC_UTF16_BE, &unicodeText}, {ENC_UTF32_LE, &unicodeText},
        {ENC_UTF32_BE, &unicodeText}, {ENC_LATIN1, &westernText},   {ENC_CP1252, &westernText},
        {ENC_IBM_5348, &westernText}, {ENC_MAX, &unicodeText}, // CESU-8 goes through ICU
        {ENC_UTF16_LE, &unicodeText},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(ICUUtils::GetEncoding(c.m_encoding));
        const std::u16string& text = *c.m_text;
        const Bytes expected = IcuEncode(text, c.m_encoding);
        const drovo_wstring source(text);
        EXPECT_EQ(static_cast<std::int32_t>(expected.size()), m_converter.GetLengthAsEncoding(source, c.m_encoding));
        // The bound may be larger than the exact length but never smaller. Passing it as the room
        // below shows that a buffer of that size is enough.
        const std::int32_t bound = m_converter.GetUpperBoundLengthAsEncoding(source, c.m_encoding);
        EXPECT_GE(bound, static_cast<std::int32_t>(expected.size()));

        // Starts as true so that the false expected afterwards must have been set by the call.
        bool truncated = true;
        std::int32_t written = 0;
        Bytes out = Encode(text, c.m_encoding, bound, truncated, written);
        EXPECT_FALSE(truncated);
        ASSERT_EQ(static_cast<std::int32_t>(expected.size()), written);
        out.resize(expected.size());
        EXPECT_EQ(expected, out);

        drovo_wstring back;
        m_converter.ConvertToWString(expected.data(), static_cast<std::int32_t>(expected.size()), c.m_encoding, back);
        EXPECT_EQ(text, Text(back));
    }
}

TEST_F(WideStringConverterTest, EveryEncodingIcuCanOpenRoundTripsAscii)
{
    const std::u16string text = u"SELECT name, 42 FROM t WHERE x = 'y';";
    // ENC_MAX is included because it is a real encoding here, CESU-8, and not just an end marker.
    for (std::int32_t value = 0; value <= ENC_MAX; ++value)
    {
        const EncodingType encoding = static_cast<EncodingType>(value);
        SCOPED_TRACE(ICUUtils::GetEncoding(encoding));
        // An encoding that ICU cannot open must raise an error and not produce empty or wrong
        // text.
        if (!CanOpen(encoding))
        {
            drovo_wstring target;
            const char bytes[] = "x";
            EXPECT_THROWS_KEY(m_converter.ConvertToWString(bytes, 1, encoding, target), "ICUCreateUConverterErr");
            continue;
        }
        const Bytes expected = IcuEncode(text, encoding);
        bool truncated = true;
        std::int32_t written = 0;
        Bytes out = Encode(text, encoding, static_cast<std::int32_t>(expected.size()) + 16, truncated, written);
        out.resize(static_cast<std::size_t>(written));
        EXPECT_EQ(expected, out);
        drovo_wstring back;
        m_converter.ConvertToWString(expected.data(), static_cast<std::int32_t>(expected.size()), encoding, back);
        // Compared with ICU's decoding instead of the original text, so a code page that maps a
        // character differently on the way back passes as long as both sides agree.
        EXPECT_EQ(IcuDecode(expected, encoding), Text(back));
    }
}

TEST_F(WideStringConverterTest, ToWStringNullEmptyAndMeasured)
{
    drovo_wstring target(u"old");
    // A null source gives a null string whatever the length says, while a length of 0 with a valid
    // pointer gives an empty string that is not null.
    m_converter.ConvertToWString(nullptr, 5, ENC_UTF8, target);
    EXPECT_TRUE(target.IsNull());

    m_converter.ConvertToWString("abc", 0, ENC_UTF8, target);
    EXPECT_FALSE(target.IsNull());
    EXPECT_EQ(0, target.GetLength());

    // DROVO_NTS makes the converter measure the input itself, so it stops at the first NUL. For
    // UTF-16 the terminator is a whole two-byte unit; the zero high byte of each ASCII letter must
    // not end the text.
    m_converter.ConvertToWString("abc\0def", DROVO_NTS, ENC_UTF8, target);
    EXPECT_EQ(u"abc", Text(target));

    const char16_t wide[] = u"wide";
    m_converter.ConvertToWString(wide, DROVO_NTS, ENC_UTF16_LE, target);
    EXPECT_EQ(u"wide", Text(target));

    // A trailing odd byte is no code unit.
    m_converter.ConvertToWString(wide, 5, ENC_UTF16_LE, target);
    EXPECT_EQ(u"wi", Text(target));
}

TEST_F(WideStringConverterTest, MalformedUtf8BecomesReplacementCharacters)
{
    // F4 90 80 80 would be U+110000: never another, valid character.
    const struct
    {
        Bytes m_input;
        // Each broken sequence here becomes a single U+FFFD, not one per byte, and the valid
        // letters around it survive. F5 80 80 80 would be 0x140000, also beyond Unicode, and E2 82
        // is a three-byte character cut short.
        std::u16string m_expected;
    } cases[] = {
        {{0x41, 0xF4, 0x90, 0x80, 0x80, 0x42}, u"A\uFFFDB"},
        {{0xF5, 0x80, 0x80, 0x80}, u"\uFFFD"},
        {{0xFF, 0x41}, u"\uFFFDA"},
        {{0xE2, 0x82}, u"\uFFFD"},
    };
    for (const auto& c : cases)
    {
        drovo_wstring target;
        m_converter.ConvertToWString(c.m_input.data(), static_cast<std::int32_t>(c.m_input.size()), ENC_UTF8, target);
        EXPECT_EQ(c.m_expected, Text(target));
    }
}

TEST_F(WideStringConverterTest, FromWStringTruncation)
{
    const std::u16string text = u"abcd";
    bool truncated = false;
    std::int32_t written = 0;

    // UTF-16LE into an odd buffer: one byte less than the buffer, whole units only.
    Bytes out = Encode(text, ENC_UTF16_LE, 5, truncated, written);
    // Five bytes hold two whole units, "ab", so 4 are written and the fifth keeps its 0xEE fill.
    EXPECT_EQ(4, written);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(0xEE, out[4]);

    // Too small for dviconv's bound, so ICU: the full length needed comes back.
    out = Encode(u"\u00e9\u00e9\u00e9", ENC_UTF8, 3, truncated, written);
    // Each of the three characters takes two bytes in UTF-8. The result is the 6 bytes needed,
    // although the room was 3, so callers must check the flag before using it as the number of
    // bytes written.
    EXPECT_TRUE(truncated);
    EXPECT_EQ(6, written);

    // Through an ICU-only encoding, then the same pooled converter starts clean.
    const EncodingType cesu8 = ENC_MAX;
    // CESU-8 encodes each half of a surrogate pair in three bytes, so one such character takes 6
    // and two take 12. A room of 7 ends inside the second.
    out = Encode(u"\U0001F600\U0001F600", cesu8, 7, truncated, written);
    EXPECT_TRUE(truncated);
    EXPECT_EQ(12, written);
    // An ICU converter can keep output that did not fit. If it went back to the pool without a
    // reset, those bytes would come out ahead of "xy".
    out = Encode(u"xy", cesu8, 16, truncated, written);
    EXPECT_FALSE(truncated);
    ASSERT_EQ(2, written);
    EXPECT_EQ('x', out[0]);
    EXPECT_EQ('y', out[1]);

    // A null source writes nothing.
    Bytes buffer(4, 0xEE);
    EXPECT_EQ(0, m_converter.ConvertFromWString(nullptr, 3, buffer.data(), 4, ENC_UTF8, truncated));
    EXPECT_FALSE(truncated);
    EXPECT_EQ(0xEE, buffer[0]);
}

TEST_F(WideStringConverterTest, LengthsCountNoTerminatorAndNullIsZero)
{
    // In UTF-8 the accented letter takes two bytes and the others one each, making 5; in UTF-16
    // the same four units take 8.
    EXPECT_EQ(5, m_converter.GetLengthAsEncoding(drovo_wstring(u"\u00e9abc"), ENC_UTF8));
    EXPECT_EQ(8, m_converter.GetLengthAsEncoding(drovo_wstring(u"\u00e9abc"), ENC_UTF16_LE));
    EXPECT_EQ(0, m_converter.GetLengthAsEncoding(drovo_wstring(), ENC_UTF8));
    EXPECT_EQ(0, m_converter.GetUpperBoundLengthAsEncoding(drovo_wstring(), ENC_UTF8));
    // An encoding dviconv does not know falls back to the exact length.
    EXPECT_EQ(3, m_converter.GetUpperBoundLengthAsEncoding(drovo_wstring(u"abc"), ENC_US_ASCII));
    // The length is in bytes, not characters, and leaves out the terminator: three units of two
    // bytes.
    EXPECT_EQ(6, m_converter.GetNullTerminatedStringLength(u"abc", ENC_UTF16_LE));
}

// The room has to cover the terminator when one is requested: "AB" in UTF-32 needs 3 * 4 = 12
// bytes. With 11 the call returns false and zeroes the whole target, so no half-written text
// remains.
TEST_F(WideStringConverterTest, FromAsciiString)
{
    const struct
    {
        EncodingType m_encoding;
        bool m_nul;
        std::int32_t m_room;
        bool m_result;
        Bytes m_expected;
    } cases[] = {
        {ENC_UTF32_BE, true, 12, true, {0, 0, 0, 0x41, 0, 0, 0, 0x42, 0, 0, 0, 0}},
        {ENC_UTF32_BE, true, 11, false, Bytes(11, 0)},
        {ENC_UTF16_LE, false, 4, true, {0x41, 0, 0x42, 0}},
        {ENC_UTF16_BE, true, 6, true, {0, 0x41, 0, 0x42, 0, 0}},
        {ENC_UTF8, true, 3, true, {0x41, 0x42, 0}},
        {ENC_UTF8, true, 2, false, {0, 0}},
    };
    for (const auto& c : cases)
    {
        Bytes out(static_cast<std::size_t>(c.m_room), 0xEE);
        EXPECT_EQ(c.m_result, m_converter.ConvertFromASCIIString("AB", 2, out.data(), c.m_room, c.m_encoding, c.m_nul));
        EXPECT_EQ(c.m_expected, out) << c.m_encoding << " " << c.m_room;
    }
    char untouched = 'x';
    // A negative length is treated as nothing to do: the call succeeds and does not write even the
    // requested terminator.
    EXPECT_TRUE(m_converter.ConvertFromASCIIString("AB", -1, &untouched, 1, ENC_UTF8, true));
    EXPECT_EQ('x', untouched);
}

// The target always needs room for a NUL, so two characters require 3 bytes. Too little room
// returns false and leaves the target untouched, unlike the opposite direction, which zeroes it.
// The unit 0x0101 is not ASCII: the text is still written, with 0x01 in its place, but the result
// is false. UTF-8 input is copied byte for byte and succeeds even when it is not ASCII.
TEST_F(WideStringConverterTest, ToAsciiString)
{
    const struct
    {
        Bytes m_input;
        EncodingType m_encoding;
        std::int32_t m_room;
        bool m_result;
        std::string m_expected; // what the target holds afterwards
    } cases[] = {
        {{0x41, 0x00, 0x01, 0x01}, ENC_UTF16_LE, 3, false, std::string("A\x01\0", 3)},
        {{0x41, 0x00, 0x01, 0x01}, ENC_UTF16_LE, 2, false, std::string("\xEE\xEE", 2)},
        {{0x00, 0x41, 0x00, 0x42}, ENC_UTF16_BE, 3, true, std::string("AB\0", 3)},
        {{0x41, 0, 0, 0}, ENC_UTF32_LE, 2, true, std::string("A\0", 2)},
        {{0xC3, 0xA9}, ENC_UTF8, 3, true, std::string("\xC3\xA9\0", 3)},
    };
    for (const auto& c : cases)
    {
        // Sized to exactly the room given, so the comparison covers the terminator and any bytes
        // left unwritten.
        std::string out(static_cast<std::size_t>(c.m_room), '\xEE');
        EXPECT_EQ(c.m_result,
                  m_converter.ConvertToASCIIString(c.m_input.data(), static_cast<std::int32_t>(c.m_input.size()),
                                                   c.m_encoding, out.data(), c.m_room));
        EXPECT_EQ(c.m_expected, out);
    }
}

TEST_F(WideStringConverterTest, DviconvTypeMapping)
{
    EXPECT_EQ(0, WideStringConverter::GetDviconvType(ENC_UTF8));
    EXPECT_EQ(6, WideStringConverter::GetDviconvType(ENC_CP1252));
    EXPECT_STREQ("ibm-5348", ICUUtils::GetEncoding(ENC_IBM_5348));
    // The IBM code page shares its type with CP1252, so both take the same dviconv path. Type 7
    // stands for encodings dviconv does not handle, which go to ICU.
    EXPECT_EQ(6, WideStringConverter::GetDviconvType(ENC_IBM_5348));
    EXPECT_EQ(7, WideStringConverter::GetDviconvType(ENC_US_ASCII));
    EXPECT_EQ(7, WideStringConverter::GetDviconvType(ENC_MAX));
}

TEST_F(WideStringConverterTest, ConcurrentBorrowersGetTheirOwnConverters)
{
    const EncodingType encoding = ENC_US_ASCII;
    EXPECT_EQ(0u, m_converter.GetPooledConverterCount(encoding));
    // A pool of the test's own, separate from the one inside m_converter, so its contents can be
    // inspected directly.
    WideStringConverter::ConverterPools pools;
    Drovo::Support::OrderedMutex poolsLock;
    {
        // Both must be named objects that live at the same time: the destructor returns the
        // converter, so with temporaries the second borrower could receive the first one's
        // converter.
        WideStringConverter::AutoPoolConverter first(encoding, pools, poolsLock);
        WideStringConverter::AutoPoolConverter second(encoding, pools, poolsLock);
        EXPECT_NE(first.Get(), second.Get());
    }
    EXPECT_EQ(2u, pools[encoding].m_converters.size());
    {
        // The most recently returned one is reused; no third is opened.
        WideStringConverter::AutoPoolConverter again(encoding, pools, poolsLock);
        // Two converters were idle. One remains while the other is on loan, so borrowing took from
        // the pool.
        EXPECT_EQ(pools[encoding].m_converters.size(), 1u);
    }
    for (UConverter* converter : pools[encoding].m_converters)
    {
        // The pool holds plain ICU pointers, so the test closes them itself; by now each borrower
        // has returned its converter.
        ucnv_close(converter);
    }

    // Borrowing one after the other needs a single converter: the second call reuses what the
    // first returned, so the count rises from 0 to 1 and stays there.
    m_converter.GetLengthAsEncoding(drovo_wstring(u"abc"), encoding);
    m_converter.GetLengthAsEncoding(drovo_wstring(u"abc"), encoding);
    EXPECT_EQ(1u, m_converter.GetPooledConverterCount(encoding));
}
