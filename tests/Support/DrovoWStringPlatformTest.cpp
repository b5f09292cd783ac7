// The string type once a platform exists: conversions go through the platform's wide-string
// converter and must give the same results as the direct ICU path.
#include "Support/drovo_wstring.h"

#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/PlatformAbstraction/RightTrimmer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Drovo::Support;
using namespace std::string_literals;

namespace
{
    class DrovoWStringPlatformTest : public ::testing::Test
    {
    protected:
        // A fatal failure here makes the framework skip the test body, so no test runs without a
        // platform. TearDown still runs.
        void SetUp() override { ASSERT_NE(nullptr, Platform::InitializePlatform(false, Platform::ODBC)); }
        void TearDown() override { Platform::UninitializePlatform(); }
    };
}

TEST_F(DrovoWStringPlatformTest, ConversionsGoThroughThePlatformConverter)
{
    struct Case
    {
        EncodingType m_encoding;
        std::string m_bytes;
        std::u16string m_text;
    };
    // Entries holding zero bytes use the s suffix, because a plain literal would stop at the first
    // zero.
    const std::vector<Case> cases = {
        {ENC_UTF8, "h\xC3\xA9\xF0\x9F\x98\x80", u"h\u00E9\U0001F600"},
        {ENC_UTF16_LE, "h\0\xE9\0"s, u"h\u00E9"},
        {ENC_UTF16_BE, "\0h\0\xE9"s, u"h\u00E9"},
        {ENC_UTF32_BE, "\0\0\0h\x00\x01\xF6\x00"s, u"h\U0001F600"},
        {ENC_LATIN1, "h\xE9", u"h\u00E9"},
        {ENC_CP1252, "\x80", u"\u20AC"},
        {static_cast<EncodingType>(18), "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {static_cast<EncodingType>(41), "\xC1\x40", u"A "},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.m_encoding));
        // Starting from other text shows that Assign replaces the content and does not append.
        drovo_wstring s(u"previous");
        s.Assign(c.m_bytes.data(), static_cast<std::int32_t>(c.m_bytes.size()), c.m_encoding);
        EXPECT_EQ(c.m_text, s.GetAsPlatformWString());
        // The way back through GetAsAnsiString is checked only for the encodings left after the
        // UTF-16 and UTF-32 entries are excluded.
        if ((ENC_UTF16_LE != c.m_encoding) && (ENC_UTF16_BE != c.m_encoding) && (ENC_UTF32_BE != c.m_encoding))
        {
            EXPECT_EQ(c.m_bytes, s.GetAsAnsiString(c.m_encoding));
        }
    }

    // The terminator is a whole zero unit of two bytes. The single zero byte that starts each
    // letter must not end the text.
    const char utf16be[] = {0, 'A', 0, 'B', 0, 0};
    EXPECT_EQ(drovo_wstring(u"AB"), drovo_wstring(utf16be, DROVO_NTS, ENC_UTF16_BE));
    // A null pointer gives a null string even with a length of 3, while a real pointer with length
    // 0 gives an empty one.
    EXPECT_TRUE(drovo_wstring(static_cast<const char*>(nullptr), 3).IsNull());
    EXPECT_FALSE(drovo_wstring("", 0, ENC_UTF8).IsNull());
    EXPECT_EQ(u"", drovo_wstring(u"").GetAsPlatformWString());
}

TEST_F(DrovoWStringPlatformTest, MissingConverterAndCopyingTrimmer)
{
    try
    {
        // No converter exists for this value, so the constructor itself must throw.
        drovo_wstring("A", 1, static_cast<EncodingType>(121));
        FAIL() << "no exception";
    }
    catch (const ErrorException& e)
    {
        EXPECT_EQ(drovo_wstring(u"ICUCreateUConverterErr"), e.GetMessageKeyOrText());
    }

    std::unique_ptr<RightTrimmer> trimmer = RightTrimmer::Create(static_cast<EncodingType>(41));
    // In this encoding 0x40 is the space, as the "A " case above shows, so trimming leaves two of
    // the four bytes.
    const std::string data = "\xC1\xC2\x40\x40";
    const RightTrimmer::Result result = trimmer->RightTrim(data.data(), static_cast<std::uint32_t>(data.size()));
    // The result is a pointer and a byte count, so the string is built from both and needs no
    // terminator.
    EXPECT_EQ("\xC1\xC2", std::string(static_cast<const char*>(result.first), result.second));
}
