/*
 * Checks GUIDs converted to narrow text, wide text and the C GUID struct, and text converted back
 * to a GUID. A typical case calls a functor for one pair of types with source bytes, a
 * marker-filled target, a length cell and a recording listener, then compares the bytes written,
 * the length reported and the keys posted. The outward direction uses the counting bytes as its
 * GUID, the inward one 6F9619FF-8B86-D011-B42D-00C04FC964FF. Wide-text tests run under a platform
 * fixture of their own.
 */
#include "Support/TypedDataWrapper/Conversions/GuidToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/CharToGuidFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"

#include "Support/TypedDataWrapper/Conversions/DateTimeToCTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        using DateTimeTest::MarkedTarget;
        using DateTimeTest::PlatformTest;
        using DateTimeTest::RecordingListener;
        using Keys = std::vector<std::string>;

        const std::string OUT_OF_RANGE = "NumericValOutOfRange";
        const std::string INVALID_CHAR = "InvalidCharValForCast";

        // The GUID whose 16 bytes in memory run 00 11 22 .. FF.
        std::array<std::uint8_t, 16> CountingBytes()
        {
            std::array<std::uint8_t, 16> bytes{};
            for (std::size_t i = 0; i < bytes.size(); ++i)
            {
                bytes[i] = static_cast<std::uint8_t>(i * 0x11);
            }
            return bytes;
        }

        // The first three groups print as little-endian integers, so bytes 00 11 22 33 read
        // 33221100, 44 55 read 5544 and 66 77 read 7766. The last eight bytes print in memory
        // order.
        const std::string COUNTING_TEXT = "33221100-5544-7766-8899-AABBCCDDEEFF";

        TEST(GuidToCFunctorsTest, ToNarrowText)
        {
            const std::array<std::uint8_t, 16> guid = CountingBytes();
            struct Case
            {
                std::int64_t m_capacity;
                // On failure this is the capacity itself, not the 36 characters the text needs;
                // even -5 comes back unchanged.
                std::int64_t m_length;
                bool m_written;
            };
            // The text takes 36 characters and a terminator, so 37 is the smallest capacity that
            // works and 36 is refused. Capacity 60 shows that spare room is left alone.
            const Case cases[] = {{37, 36, true}, {60, 36, true}, {36, 36, false}, {0, 0, false}, {-5, -5, false}};
            for (const Case& testCase : cases)
            {
                SCOPED_TRACE(testCase.m_capacity);
                const SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_CHAR, void> functor(testCase.m_capacity);
                MarkedTarget target;
                RecordingListener listener;
                // The capacity is the functor's own; the incoming length plays no part.
                std::int64_t length = 1000;
                functor(guid.data(), 16, target.Data(), &length, &listener);
                EXPECT_EQ(testCase.m_length, length);
                if (testCase.m_written)
                {
                    EXPECT_EQ(COUNTING_TEXT, target.Text());
                    EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[37]);
                    EXPECT_TRUE(listener.m_posts.empty());
                }
                else
                {
                    EXPECT_TRUE(target.Untouched());
                    ASSERT_EQ(Keys{OUT_OF_RANGE}, listener.Keys());
                    EXPECT_EQ(OVERFLOW_UNKNOWN, listener.m_posts[0].m_overflowInfo);
                }
            }
        }

        // A null target turns the call into a length query, so even a capacity of 0 posts nothing.
        // The three calls share one listener, which lets the check at the end cover them together.
        TEST(GuidToCFunctorsTest, NullTargetsReportTheLengthOnly)
        {
            const std::array<std::uint8_t, 16> guid = CountingBytes();
            RecordingListener listener;
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_CHAR, void>{0}(guid.data(), 16, nullptr, &length, &listener);
            EXPECT_EQ(36, length);
            SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_WCHAR, void>{ENC_UTF32_LE, 0}(guid.data(), 16, nullptr, &length,
                                                                            &listener);
            // Lengths are in bytes: 36 characters of 4 bytes each in UTF-32 make 144, with no
            // terminator counted.
            EXPECT_EQ(144, length);
            SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_GUID, void>{}(guid.data(), 16, nullptr, &length, &listener);
            EXPECT_EQ(16, length);
            EXPECT_TRUE(listener.m_posts.empty());
        }

        TEST(GuidToCFunctorsTest, ToGuidStructCopiesTheBytes)
        {
            const std::array<std::uint8_t, 16> guid = CountingBytes();
            MarkedTarget target;
            RecordingListener listener;
            std::int64_t length = 0;
            SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_GUID, void>{}(guid.data(), 16, target.Data(), &length, &listener);
            EXPECT_EQ(16, length);
            // The struct receives the 16 bytes in their original order, and the marker at byte 16
            // shows where the write stops.
            EXPECT_EQ(0, std::memcmp(guid.data(), target.m_bytes.data(), 16));
            EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[16]);
            EXPECT_EQ(0x33221100u, target.As<CGuidStruct>().Data1);
            EXPECT_TRUE(listener.m_posts.empty());
        }

        // GoogleTest does not let TEST and TEST_F share a suite name, so the tests that need the
        // platform fixture get this suite. It serves both directions of wide conversion.
        class GuidToWideTest : public PlatformTest
        {
        };

        TEST_F(GuidToWideTest, ToWideText)
        {
            const std::array<std::uint8_t, 16> guid = CountingBytes();
            {
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                // 36 UTF-16 units of 2 bytes plus a 2-byte terminator need exactly 74 bytes; the
                // reported 72 leaves out the terminator.
                SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_WCHAR, void>{ENC_UTF16_LE, 74}(guid.data(), 16, target.Data(),
                                                                                 &length, &listener);
                EXPECT_EQ(72, length);
                bool terminated = false;
                EXPECT_EQ(COUNTING_TEXT, target.Utf16Text(36, terminated));
                EXPECT_TRUE(terminated);
                EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[74]);
                EXPECT_TRUE(listener.m_posts.empty());
            }
            // 73 is one byte short of the required 74, and -74 would catch code that ignores the
            // sign of the size. Both are refused with nothing written and the capacity echoed as
            // the length.
            for (const std::int64_t capacity : {73, -74})
            {
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                SqlToCFunctor<ZIV_SQL_GUID, ZIV_C_WCHAR, void>{ENC_UTF16_LE, capacity}(guid.data(), 16, target.Data(),
                                                                                       &length, &listener);
                EXPECT_EQ(capacity, length);
                EXPECT_TRUE(target.Untouched());
                EXPECT_EQ(Keys{OUT_OF_RANGE}, listener.Keys());
            }
        }

        // Text to GUID.

        void ExpectCountingGuid(const CGuidStruct& in_guid)
        {
            // The expected value is the GUID that the text tests below parse, not the one from
            // CountingBytes. The first three groups are compared as integers, the last eight bytes
            // in reading order.
            EXPECT_EQ(0x6F9619FFu, in_guid.Data1);
            EXPECT_EQ(0x8B86u, in_guid.Data2);
            EXPECT_EQ(0xD011u, in_guid.Data3);
            const std::array<std::uint8_t, 8> data4{0xB4, 0x2D, 0x00, 0xC0, 0x4F, 0xC9, 0x64, 0xFF};
            EXPECT_EQ(0, std::memcmp(data4.data(), in_guid.Data4, 8));
        }

        TEST(CharToGuidFunctorsTest, AcceptedForms)
        {
            // A form added here must denote the same GUID, since one expected value serves the
            // whole table. The escape may itself hold a braced GUID, as the last entry shows.
            const std::string forms[] = {
                "6F9619FF-8B86-D011-B42D-00C04FC964FF",
                "{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                "6f9619ff-8b86-d011-b42d-00c04fc964ff",
                "   6F9619FF-8B86-D011-B42D-00C04FC964FF  ",
                "{guid '6F9619FF-8B86-D011-B42D-00C04FC964FF'}",
                // The brace of the escape is looked for after the spaces.
                "  {guid '6F9619FF-8B86-D011-B42D-00C04FC964FF'}  ",
                "{guid '{6F9619FF-8B86-D011-B42D-00C04FC964FF}'}",
            };
            const SqlToCFunctor<ZIV_SQL_VARCHAR, ZIV_C_GUID> functor;
            for (const std::string& text : forms)
            {
                SCOPED_TRACE(text);
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(text.data(), static_cast<std::int64_t>(text.size()), target.Data(), &length, &listener);
                EXPECT_EQ(16, length);
                EXPECT_TRUE(listener.m_posts.empty());
                ExpectCountingGuid(target.As<CGuidStruct>());
                EXPECT_EQ(DateTimeTest::MARKER, target.m_bytes[16]);
            }
        }

        TEST(CharToGuidFunctorsTest, RefusedForms)
        {
            // Two near misses are easy to let through. The text with the shifted hyphen still has
            // 36 characters, so a check of length alone would pass it, and uuid is as long as
            // guid, so the keyword itself must be compared.
            const std::string forms[] = {
                "",
                "    ",
                "{6F9619FF-8B86-D011-B42D-00C04FC964FF",
                "6F9619FF8-B86-D011-B42D-00C04FC964FF",
                "6F9619FG-8B86-D011-B42D-00C04FC964FF",
                "6F9619FF-8B86-D011-B42D-00C04FC964F",
                "{guid '6F9619FF-8B86-D011-B42D-00C04FC964FF'",
                "{uuid '6F9619FF-8B86-D011-B42D-00C04FC964FF'}",
            };
            const SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_GUID> functor;
            for (const std::string& text : forms)
            {
                SCOPED_TRACE("'" + text + "'");
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(text.data(), static_cast<std::int64_t>(text.size()), target.Data(), &length, &listener);
                // The length is 16 even when the text is refused, so a caller has to learn of the
                // failure from the listener.
                EXPECT_EQ(16, length);
                ASSERT_EQ(Keys{OUT_OF_RANGE}, listener.Keys());
                EXPECT_EQ(OVERFLOW_UNKNOWN, listener.m_posts[0].m_overflowInfo);
                EXPECT_TRUE(target.Untouched());
            }
        }

        // Without a target the text is still parsed, so a caller asking only for the length hears
        // about the 8-digit text. The GUID-to-text length query differs: it posts nothing even at
        // capacity 0.
        TEST(CharToGuidFunctorsTest, NullTargetStillChecks)
        {
            const std::string good = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
            const std::string bad = "6F9619FF";
            RecordingListener listener;
            std::int64_t length = 0;
            const SqlToCFunctor<ZIV_SQL_CHAR, ZIV_C_GUID> functor;
            functor(good.data(), static_cast<std::int64_t>(good.size()), nullptr, &length, &listener);
            EXPECT_EQ(16, length);
            EXPECT_TRUE(listener.m_posts.empty());
            functor(bad.data(), static_cast<std::int64_t>(bad.size()), nullptr, &length, &listener);
            EXPECT_EQ(Keys{OUT_OF_RANGE}, listener.Keys());
        }

        TEST_F(GuidToWideTest, WideTextToGuid)
        {
            const std::string narrow = "{guid '6F9619FF-8B86-D011-B42D-00C04FC964FF'}";
            std::u16string wide(narrow.begin(), narrow.end());
            const SqlToCFunctor<ZIV_SQL_WVARCHAR, ZIV_C_GUID> functor(ENC_UTF16_LE);
            {
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                // The source size is in bytes: 45 units make 90.
                functor(wide.data(), static_cast<std::int64_t>(wide.size() * 2), target.Data(), &length, &listener);
                EXPECT_EQ(16, length);
                EXPECT_TRUE(listener.m_posts.empty());
                ExpectCountingGuid(target.As<CGuidStruct>());
            }
            {
                // Index 10 lies past the 7 characters that open the escape, so this replaces the
                // fourth hex digit. U+0100 does not fit in one byte, and the expected key is the
                // invalid-character one, not the out-of-range key of a malformed GUID.
                wide[10] = u'\u0100';
                MarkedTarget target;
                RecordingListener listener;
                std::int64_t length = 0;
                functor(wide.data(), static_cast<std::int64_t>(wide.size() * 2), target.Data(), &length, &listener);
                EXPECT_EQ(16, length);
                EXPECT_EQ(Keys{INVALID_CHAR}, listener.Keys());
                EXPECT_TRUE(target.Untouched());
            }
        }

        TEST(CharToGuidFunctorsTest, IntoTheValueObject)
        {
            const std::string good = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
            ZIVGuid value;
            RecordingListener listener;
            std::int64_t length = 0;
            ConvertCharToZIVGuid(good.data(), static_cast<std::int64_t>(good.size()), &value, &length, &listener);
            // On success the length is the size of the whole value object, whereas the refused
            // text below reports 16.
            EXPECT_EQ(static_cast<std::int64_t>(sizeof(ZIVGuid)), length);
            EXPECT_TRUE(value.IsValid);
            EXPECT_EQ(0x6F9619FFu, value.Data1);
            EXPECT_TRUE(listener.m_posts.empty());

            const std::string bad = "{6F9619FF}";
            // A fresh object is needed because the checks below read the state it had before the
            // call: IsValid false and Data1 zero must survive the failed conversion.
            ZIVGuid untouched;
            ConvertCharToZIVGuid(bad.data(), static_cast<std::int64_t>(bad.size()), &untouched, &length, &listener);
            EXPECT_EQ(16, length);
            EXPECT_FALSE(untouched.IsValid);
            EXPECT_EQ(0u, untouched.Data1);
            EXPECT_EQ(Keys{OUT_OF_RANGE}, listener.Keys());
        }
    }
}
