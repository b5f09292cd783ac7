/*
 * Tests copying character data between equal encodings and transcoding it between UTF-8, UTF-16
 * and UTF-32. The equal-encoding tests run CharToCharIdentEncCvtFunctor for code units of 1, 2 and
 * 4 bytes through RunIdentity, with the capacity given to the constructor. The transcoding tests
 * need an initialised platform and use a length cell that carries the capacity in and the full
 * length out, so it must be set again before each value. Both kinds cut only at whole characters,
 * leave room for a terminator and report a length without it. The last tests check that a cached
 * converter is reused without carrying output from one value to the next.
 */
#include "Support/TypedDataWrapper/Conversions/CharToCharFunctors.h"

#include "SqlToCFunctorTestSupport.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/Platform.h"

#include <gtest/gtest.h>

#include <string>

using namespace Drovo::Support;
using namespace Drovo::Support::Test;

namespace
{
    // m_unit is the code unit size in bytes and so also the size of the terminator. An m_copied of
    // 0 still expects a terminator, while -1 expects no write at all.
    struct IdentityCase
    {
        int m_unit;
        std::int64_t m_bufferLength;
        std::int64_t m_sourceLength;
        std::int64_t m_copied; // data bytes before the terminator; -1: target untouched
        bool m_truncated;
    };

    // Runs one row and checks length, posts and target. The unit size must be 1, 2 or 4; another
    // value matches no label, so no functor runs and length keeps its preset.
    void RunIdentity(const IdentityCase& in_case, bool in_nullTarget = false)
    {
        const Bytes source = {'0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
        Bytes target(24, FILL);
        std::int64_t length = 12345; // never read on input
        RecordingConversionListener listener;
        void* out = in_nullTarget ? nullptr : target.data();
        switch (in_case.m_unit)
        {
            case 1:
                CharToCharIdentEncCvtFunctor<1>(in_case.m_bufferLength)(source.data(), in_case.m_sourceLength, out,
                                                                        &length, &listener);
                break;
            case 2:
                CharToCharIdentEncCvtFunctor<2>(in_case.m_bufferLength)(source.data(), in_case.m_sourceLength, out,
                                                                        &length, &listener);
                break;
            case 4:
                CharToCharIdentEncCvtFunctor<4>(in_case.m_bufferLength)(source.data(), in_case.m_sourceLength, out,
                                                                        &length, &listener);
                break;
        }
        const std::string label = "unit " + std::to_string(in_case.m_unit) + " buffer " +
                                  std::to_string(in_case.m_bufferLength) + " source " +
                                  std::to_string(in_case.m_sourceLength);
        EXPECT_EQ(in_case.m_sourceLength, length) << label;
        // With a null target the length and the silence of the listener are all there is to check,
        // so m_copied and m_truncated are ignored.
        if (in_nullTarget)
        {
            EXPECT_EQ("", listener.Keys()) << label;
            return;
        }
        EXPECT_EQ(in_case.m_truncated ? "StrRightTrunc" : "", listener.Keys()) << label;
        // The target is 24 bytes, longer than the largest buffer length of 16, so a write past the
        // stated capacity lands in FILL bytes and is noticed.
        Bytes expected(24, FILL);
        if (0 <= in_case.m_copied)
        {
            std::copy(source.begin(), source.begin() + in_case.m_copied, expected.begin());
            // The terminator is a whole code unit, so 2 or 4 zero bytes are expected for the wider
            // units.
            std::fill(expected.begin() + in_case.m_copied, expected.begin() + in_case.m_copied + in_case.m_unit, 0);
        }
        EXPECT_EQ(expected, target) << label;
    }
}

TEST(CharToCharIdentEncCvtFunctorTest, CopiesWholeOrCutsAtCodeUnitsWithTerminator)
{
    // The copied size is the buffer rounded down to whole units, less one for the terminator. For
    // unit 2 and buffer 11, that is five units or 10 bytes, less 2, giving 8. For unit 4 and
    // buffer 9, two units less one give 4. Where not even one unit fits, as with unit 4 and buffer
    // 3, the target stays untouched.
    const IdentityCase cases[] = {
        {1, 8, 0, 0, false}, // empty source: only the terminator
        {2, 8, 0, 0, false},    {4, 8, 0, 0, false},
        {1, 6, 5, 5, false}, // exactly one terminator shorter than the buffer
        {1, 6, 6, 5, true},  // one byte more
        {2, 12, 10, 10, false}, {2, 11, 10, 8, true},
        {2, 7, 10, 4, true}, // bytes 4 and 5 take the terminator
        {4, 9, 12, 4, true},    {4, 16, 12, 12, false},
        {1, 0, 3, -1, true}, // no room for the terminator: nothing written
        {2, 1, 4, -1, true},    {4, 3, 4, -1, true},
    };
    for (const IdentityCase& c : cases)
    {
        RunIdentity(c);
    }
}

TEST(CharToCharIdentEncCvtFunctorTest, NullTargetReportsTheSourceLengthOnly)
{
    // The buffer of 2 is far shorter than the 10 source bytes, but a length query posts no
    // truncation.
    RunIdentity({1, 2, 10, -1, false}, true);
    RunIdentity({2, 2, 16, -1, false}, true);
}

TEST(CharToCharIdentEncCvtFunctorTest, ForwardingEntryPointsBehaveAsTheTemplate)
{
    const std::u16string text = u"abcd";
    const Bytes source = BytesOf(text);
    Bytes target(8, FILL);
    std::int64_t length = 0;
    RecordingConversionListener listener;
    // Here the capacity is an argument of its own, between the length cell and the listener. Six
    // bytes hold two characters and the terminator, while the length reports all 8 source bytes.
    CopyCharDataWithTerminator2(source.data(), 8, target.data(), &length, 6, &listener);
    EXPECT_EQ(8, length);
    EXPECT_EQ("StrRightTrunc", listener.Keys());
    EXPECT_EQ((Bytes{'a', 0, 'b', 0, 0, 0, FILL, FILL}), target);
}

// Sets the platform up before each test and takes it down afterwards. Functors and converter
// caches are local to the test bodies, so they are destroyed before TearDown runs; keeping one as
// a fixture member would make it outlive the platform.
class CharToFromWCharCvtFunctorTest : public ::testing::Test
{
protected:
    void SetUp() override { Platform::InitializePlatform(false, Platform::ODBC); }
    void TearDown() override { Platform::UninitializePlatform(); }
};

TEST_F(CharToFromWCharCvtFunctorTest, TranscodesReportsFullLengthAndCuts)
{
    // "aé€" is 6 bytes of UTF-8 and 3 UTF-16 code units.
    const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC";
    struct Case
    {
        std::int64_t m_capacity;
        Bytes m_expected; // first 8 bytes of the target
        bool m_truncated;
    };
    // Eight bytes hold the three code units and the terminator. Six hold two code units, so the
    // last character is dropped whole. Three bytes have room for the terminator alone, and one
    // byte has room for nothing, so the target is left as it was.
    const Case cases[] = {
        {8, {'a', 0, 0xE9, 0, 0xAC, 0x20, 0, 0}, false},
        {6, {'a', 0, 0xE9, 0, 0, 0, FILL, FILL}, true},
        {3, {0, 0, FILL, FILL, FILL, FILL, FILL, FILL}, true}, // a code unit and a terminator need 4
        {1, {FILL, FILL, FILL, FILL, FILL, FILL, FILL, FILL}, true},
    };
    // One functor serves every row, so a cut row must not affect the rows after it.
    CharToFromWCharCvtFunctor functor(ENC_UTF8, ENC_UTF16_LE);
    for (const Case& c : cases)
    {
        Bytes target(8, FILL);
        // The cell enters as the capacity and leaves as the full length of 6 bytes, three UTF-16
        // code units, even when the value was cut.
        std::int64_t length = c.m_capacity;
        RecordingConversionListener listener;
        functor(utf8.data(), static_cast<std::int64_t>(utf8.size()), target.data(), &length, &listener);
        EXPECT_EQ(6, length) << "capacity " << c.m_capacity;
        EXPECT_EQ(c.m_truncated ? "StrRightTrunc" : "", listener.Keys()) << "capacity " << c.m_capacity;
        EXPECT_EQ(c.m_expected, target) << "capacity " << c.m_capacity;
    }

    // A null target: the full length, nothing posted, whatever the capacity.
    std::int64_t length = 2;
    RecordingConversionListener listener;
    functor(utf8.data(), static_cast<std::int64_t>(utf8.size()), nullptr, &length, &listener);
    EXPECT_EQ(6, length);
    EXPECT_EQ("", listener.Keys());
}

TEST_F(CharToFromWCharCvtFunctorTest, MeasuresValuesLongerThanTheCountingBuffer)
{
    // 1500 three-byte characters: 4500 bytes of UTF-8 into UTF-16, and back.
    std::string utf8;
    std::u16string utf16;
    for (int i = 0; i < 1500; ++i)
    {
        utf8 += "\xE2\x82\xAC";
        utf16 += u'\u20AC';
    }
    // Ten bytes take four characters and the terminator. The remaining 1496 have to be measured
    // without being stored, which gives the full length of 1500 * 2 = 3000.
    Bytes target(10, FILL);
    std::int64_t length = 10;
    RecordingConversionListener listener;
    CharToFromWCharCvtFunctor toWide(ENC_UTF8, ENC_UTF16_LE);
    toWide(utf8.data(), static_cast<std::int64_t>(utf8.size()), target.data(), &length, &listener);
    EXPECT_EQ(3000, length);
    EXPECT_EQ("StrRightTrunc", listener.Keys());
    EXPECT_EQ((Bytes{0xAC, 0x20, 0xAC, 0x20, 0xAC, 0x20, 0xAC, 0x20, 0, 0}), target);

    // UTF-16 to UTF-8: a 1024-byte pass holds 341 whole characters (1023 bytes), so counting by
    // full passes instead of by what each pass wrote would overstate the length.
    const Bytes wide = BytesOf(utf16);
    // One character needs 3 bytes and the terminator 1. The fifth byte cannot hold another
    // character, so it must keep its FILL value.
    Bytes narrow(5, FILL);
    length = 5;
    CharToFromWCharCvtFunctor toNarrow(ENC_UTF16_LE, ENC_UTF8);
    toNarrow(wide.data(), static_cast<std::int64_t>(wide.size()), narrow.data(), &length, &listener);
    EXPECT_EQ(4500, length);
    EXPECT_EQ((Bytes{0xE2, 0x82, 0xAC, 0, FILL}), narrow);

    // With no target the whole length comes from counting: four passes of 1023 bytes and a last
    // one of 136 characters, 408 bytes, make 4500. Taking the four passes as 1024 each would give
    // 4504.
    length = 0;
    toNarrow(wide.data(), static_cast<std::int64_t>(wide.size()), nullptr, &length, &listener);
    EXPECT_EQ(4500, length);
}

TEST_F(CharToFromWCharCvtFunctorTest, ReusesTheCachedConverterAcrossValues)
{
    CharToFromWCharCvtFunctor functor(ENC_UTF16_LE, ENC_UTF8);
    const Bytes first = BytesOf(std::u16string(u"hello world"));
    const Bytes second = BytesOf(std::u16string(u"ok"));
    RecordingConversionListener listener;
    Bytes target(8, FILL);
    // Four bytes hold "hel" and the terminator, so most of the first value is still unwritten when
    // the call ends.
    std::int64_t length = 4;
    functor(first.data(), static_cast<std::int64_t>(first.size()), target.data(), &length, &listener);
    EXPECT_EQ(11, length);
    // The cut first value leaves pending output; the second value must not see any of it.
    length = 8;
    functor(second.data(), static_cast<std::int64_t>(second.size()), target.data(), &length, &listener);
    EXPECT_EQ(2, length);
    // Only the text and its terminator are compared, because the bytes behind them may still come
    // from the first value.
    EXPECT_EQ((Bytes{'o', 'k', 0}), Bytes(target.begin(), target.begin() + 3));
}

TEST_F(CharToFromWCharCvtFunctorTest, TranscodeCharacterDataReportsTruncationAsErrorWhenAsked)
{
    // The caller owns the cache and passes it to each call, so the test can watch when the
    // converter is replaced.
    AutoPtr<IWideStreamConverter> cache;
    const std::string text = "abcdef";
    char target[4];
    std::int64_t written = -1;
    std::int64_t total = -1;
    RecordingConversionListener listener;
    // The second of the two flags turns truncation into an error; with false, as in the calls
    // below, the same cut posts StrRightTrunc. Four bytes hold one UTF-16 code unit and the
    // terminator, so written is 2 and leaves the terminator out.
    TranscodeCharacterData(text.data(), 6, ENC_UTF8, target, 4, ENC_UTF16_LE, &written, &total, true, true, cache,
                           &listener);
    EXPECT_EQ("StrRightTruncErr", listener.Keys());
    EXPECT_EQ(2, written);
    EXPECT_EQ(-1, total); // returned at once
    IWideStreamConverter* kept = cache.Get();
    ASSERT_NE(nullptr, kept);

    // Another pair replaces the cached converter; the same pair keeps it.
    listener.m_posts.clear();
    TranscodeCharacterData(text.data(), 6, ENC_UTF8, target, 4, ENC_UTF32_LE, &written, &total, true, false, cache,
                           &listener);
    EXPECT_EQ("StrRightTrunc", listener.Keys());
    // Without the error flag the call goes on to measure the whole value: six characters at 4
    // bytes each.
    EXPECT_EQ(24, total);
    EXPECT_EQ(0, written); // a UTF-32 terminator fills the whole buffer
    EXPECT_TRUE(cache->IsConvertingBetween(ENC_UTF8, ENC_UTF32_LE));
    IWideStreamConverter* replaced = cache.Get();
    // A null target with capacity 0 still yields the full length of 24. The encodings are the same
    // as in the call before, so the converter pointer must not change.
    TranscodeCharacterData(text.data(), 6, ENC_UTF8, nullptr, 0, ENC_UTF32_LE, &written, &total, true, false, cache,
                           &listener);
    EXPECT_EQ(replaced, cache.Get());
    EXPECT_EQ(24, total);
}
