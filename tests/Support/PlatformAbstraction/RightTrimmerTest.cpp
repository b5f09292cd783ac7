/*
 * Trims trailing blanks from byte strings in many encodings and compares the pointer and length
 * that come back. RightTrimmer::Create picks a trimmer from the encoding, and RightTrim returns a
 * pair of data pointer and byte length. Some trimmers hand back the caller's own pointer with a
 * shorter length; others return a pointer into a buffer they own. That buffer is used again by the
 * next call, so a copied result has to be read before the same trimmer is called once more.
 */
#include "Support/PlatformAbstraction/RightTrimmer.h"

#include "Support/Exceptions/ErrorException.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Drovo::Support;

namespace
{
    EncodingType TrimmerEncoding(std::int32_t in_value)
    {
        return static_cast<EncodingType>(in_value);
    }

    // Builds the string from pointer and length, so a NUL inside the data doesn't cut it short,
    // and the copy stays valid after a later call reuses the trimmer's buffer.
    std::string Bytes(const RightTrimmer::Result& in_result)
    {
        return std::string(static_cast<const char*>(in_result.first), in_result.second);
    }
}

TEST(RightTrimmer, InPlaceTrimmersCountWholeBlankUnits)
{
    struct Case
    {
        const char* m_name;
        EncodingType m_encoding;
        // Held as std::string with the s suffix because the wide encodings contain zero bytes; a
        // plain C string would end at the first one.
        std::string m_bytes;
        std::uint32_t m_expectedLength;
    };
    using namespace std::string_literals;
    // Lengths are in bytes, not characters. In the U+10020 case the last unit is 20 00 01 00: its
    // low 16 bits alone look like a space, so a trimmer that compared less than the full unit
    // would return 4 instead of 8.
    const std::vector<Case> cases = {
        {"UTF-8 a b space tab space", ENC_UTF8, "ab \t "s, 2},
        {"Latin-1 only spaces", ENC_LATIN1, "   "s, 0},
        {"single-byte keeps inner blanks", TrimmerEncoding(31), "a b\t"s, 3},
        {"single-byte keeps NUL", ENC_US_ASCII, "a\0"s, 2},
        {"UTF-16LE blanks", ENC_UTF16_LE, "a\0 \0\t\0"s, 2},
        // Seven bytes: three whole units are scanned, the odd byte never counts.
        {"UTF-16LE odd length", ENC_UTF16_LE, "a\0b\0 \0x"s, 4},
        {"UTF-16LE below one unit", ENC_UTF16_LE, "a"s, 0},
        // 20 00 read little-endian is a space; 00 20 is U+2000 and stays.
        {"UTF-16LE U+2000 is not a blank", ENC_UTF16_LE, "a\0\0 "s, 4},
        {"UTF-16BE blanks", ENC_UTF16_BE, "\0a\0 \0\t"s, 2},
        {"UTF-16BE U+2000 is not a blank", ENC_UTF16_BE, "\0a \0"s, 4},
        {"UTF-32LE blanks", ENC_UTF32_LE, "a\0\0\0 \0\0\0\t\0\0\0"s, 4},
        {"UTF-32LE U+10020 is not a blank", ENC_UTF32_LE, "a\0\0\0 \0\1\0"s, 8},
        {"UTF-32BE blanks", ENC_UTF32_BE, "\0\0\0a\0\0\0 "s, 4},
        {"UTF-32BE all blank", ENC_UTF32_BE, "\0\0\0 \0\0\0\t"s, 0},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<RightTrimmer> trimmer = RightTrimmer::Create(c.m_encoding);
        const RightTrimmer::Result result =
            trimmer->RightTrim(c.m_bytes.data(), static_cast<std::uint32_t>(c.m_bytes.size()));
        // The same address must come back even when the length drops to 0, which shows that
        // nothing was copied.
        EXPECT_EQ(static_cast<const void*>(c.m_bytes.data()), result.first) << c.m_name;
        EXPECT_EQ(c.m_expectedLength, result.second) << c.m_name;
    }
}

TEST(RightTrimmer, NullAndEmptyInputGiveLengthZero)
{
    // The list includes 41 and 18, which get copying trimmers in the next test.
    for (const std::int32_t encoding : {0, 1, 2, 3, 4, 41, 18})
    {
        std::unique_ptr<RightTrimmer> trimmer = RightTrimmer::Create(TrimmerEncoding(encoding));
        // A null pointer wins over the length: 4 is passed, yet the result is null with length 0.
        EXPECT_EQ(0u, trimmer->RightTrim(nullptr, 4).second) << encoding;
        EXPECT_EQ(nullptr, trimmer->RightTrim(nullptr, 4).first) << encoding;
        const char data[] = "x";
        EXPECT_EQ(0u, trimmer->RightTrim(data, 0).second) << encoding;
    }
}

TEST(RightTrimmer, CopyingTrimmerConvertsAndReusesItsBuffer)
{
    // IBM037 is EBCDIC: its space is 0x40, and 0x20 is not a blank there.
    std::unique_ptr<RightTrimmer> ebcdic = RightTrimmer::Create(TrimmerEncoding(41));
    const std::string data = "\xC1\x40\x40";
    RightTrimmer::Result result = ebcdic->RightTrim(data.data(), static_cast<std::uint32_t>(data.size()));
    EXPECT_NE(static_cast<const void*>(data.data()), result.first);
    EXPECT_EQ("\xC1", Bytes(result));

    // Eight bytes after three, so the trimmer needs more room than the first call did.
    const std::string longer = "\xC1\xC2\xC3\xC4\x40\x40\x40\x40";
    result = ebcdic->RightTrim(longer.data(), static_cast<std::uint32_t>(longer.size()));
    EXPECT_EQ("\xC1\xC2\xC3\xC4", Bytes(result));
    const void* grownBuffer = result.first;
    result = ebcdic->RightTrim(data.data(), static_cast<std::uint32_t>(data.size()));
    // Going back to three bytes keeps the larger buffer, and the length must be 1 with nothing
    // left over from the four letters before.
    EXPECT_EQ(grownBuffer, result.first);
    EXPECT_EQ("\xC1", Bytes(result));

    // Shift-JIS "日本" followed by blanks: multi-byte, so it is decoded first.
    std::unique_ptr<RightTrimmer> sjis = RightTrimmer::Create(TrimmerEncoding(18));
    const std::string japanese = "\x93\xFA\x96\x7B \t ";
    result = sjis->RightTrim(japanese.data(), static_cast<std::uint32_t>(japanese.size()));
    EXPECT_EQ("\x93\xFA\x96\x7B", Bytes(result));

    // The ibm-12xx code pages and CESU-8 also take the copying path.
    std::unique_ptr<RightTrimmer> cesu = RightTrimmer::Create(ENC_MAX);
    // These bytes would be the same in UTF-8, so the differing pointer shows that the encoding,
    // not the content, decides whether a copy is made.
    const std::string ascii = "abc  ";
    result = cesu->RightTrim(ascii.data(), static_cast<std::uint32_t>(ascii.size()));
    EXPECT_NE(static_cast<const void*>(ascii.data()), result.first);
    EXPECT_EQ("abc", Bytes(result));
}

TEST(RightTrimmer, MissingConverterFailsWithConverterCreationError)
{
    // Create stands outside the try block: it must succeed even without a converter, and the error
    // has to come from the first RightTrim.
    std::unique_ptr<RightTrimmer> trimmer = RightTrimmer::Create(TrimmerEncoding(121)); // td_ebcdic
    const std::string data = "\xC1\x40";
    try
    {
        trimmer->RightTrim(data.data(), static_cast<std::uint32_t>(data.size()));
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(drovo_wstring(u"ICUCreateUConverterErr"), e.GetMessageKeyOrText());
        ASSERT_EQ(1u, e.GetParameterTexts().size());
        EXPECT_EQ(drovo_wstring(u"td_ebcdic"), e.GetParameterTexts()[0]);
    }
}
