/*
 * Runs the stream converters built by WideStreamConverterFactory through one shared interface and
 * expects the same text from the optimized and the ICU-based ones. A caller sets a target and a
 * source buffer and calls Convert, telling it whether this is the last source chunk. A result of
 * -1 asks for more source while the target stays in place; another result is the number of bytes
 * ready in the target. When the target is full the caller supplies a new one and calls again,
 * until the last chunk is used up and no output is pending. Stream carries out this loop for most
 * of the tests.
 */
#include "ConverterTestSupport.h"

#include <cstring>
#include <memory>

#include "Support/PlatformAbstraction/DviconvStreamConverter.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/WideStreamBlitter.h"
#include "Support/PlatformAbstraction/WideStreamConverter.h"
#include "Support/PlatformAbstraction/WideStreamConverterFactory.h"

using namespace Drovo::Support;
using namespace ConverterTest;

namespace
{
    enum class Kind
    {
        BLITTER,
        DVICONV,
        ICU
    };

    // The factory is local to this function, so the converter it returns has to work on after the
    // factory is gone.
    std::unique_ptr<IWideStreamConverter> Make(EncodingType in_source, EncodingType in_target, bool in_nul,
                                               bool in_optimized)
    {
        WideStreamConverterFactory factory(in_optimized);
        return factory.CreateConverter(in_source, in_target, in_nul);
    }

    // Tells by dynamic type which implementation the factory chose. A null or unknown converter is
    // recorded as a failure here, though ICU is still returned.
    Kind KindOf(IWideStreamConverter* in_converter)
    {
        if (dynamic_cast<WideStreamBlitter*>(in_converter))
            return Kind::BLITTER;
        if (dynamic_cast<DviconvStreamConverter*>(in_converter))
            return Kind::DVICONV;
        EXPECT_NE(nullptr, dynamic_cast<WideStreamConverter*>(in_converter));
        return Kind::ICU;
    }

    // Streams the source in chunks of in_chunk bytes into target buffers of in_room bytes, the way
    // the data-conversion layers call it; returns each buffer's bytes (terminator not included)
    // and checks that NUL-terminated buffers carry a zero code unit after the data.
    std::vector<Bytes> Stream(IWideStreamConverter& io_converter, const Bytes& in_source, std::size_t in_chunk,
                              std::size_t in_room, EncodingType in_target, bool in_nul)
    {
        const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_target);
        std::vector<Bytes> pieces;
        // Eight spare bytes lie past the room the converter is told about, which keeps the
        // terminator check below inside the vector. The filler 0xEE is not zero, so a terminator
        // that was not written can't pass for one.
        Bytes target(in_room + 8, 0xEE);
        io_converter.SetTargetBuffer(target.data(), static_cast<std::int64_t>(in_room));
        std::size_t offset = 0;
        bool last = false;
        do
        {
            // The last chunk may be shorter. An empty source still makes one pass, with zero bytes
            // and last set, which is why the loop tests its condition at the end.
            const std::size_t take = std::min(in_chunk, in_source.size() - offset);
            last = offset + take == in_source.size();
            io_converter.SetSourceBuffer(in_source.data() + offset, static_cast<std::int64_t>(take));
            offset += take;
            // The bound stops a converter that makes no progress from hanging the test.
            for (int guard = 0; guard < 100000; ++guard)
            {
                // The count covers the whole current target, including bytes written by earlier
                // calls that returned -1.
                const std::int32_t result = io_converter.Convert(last);
                if (-1 == result)
                {
                    break; // more source, same target
                }
                // Using up the last chunk isn't enough: characters that found no room may still be
                // held inside the converter and need another target.
                const bool done = last && !io_converter.HasPendingOutput();
                // IsTargetFull is reached through AbstractWideStreamConverter. The static_cast
                // makes no check, so a converter passed to this helper has to derive from that
                // class.
                if (done || static_cast<AbstractWideStreamConverter&>(io_converter).IsTargetFull())
                {
                    Bytes piece(target.begin(), target.begin() + result);
                    if (in_nul)
                    {
                        // The terminator is as wide as one code unit of the target: one zero byte
                        // for UTF-8, two for UTF-16, four for UTF-32. It comes right after the
                        // data and isn't part of result.
                        EXPECT_EQ(Bytes(unit, 0), Bytes(target.begin() + result,
                                                        target.begin() + result + static_cast<std::ptrdiff_t>(unit)));
                    }
                    pieces.push_back(piece);
                    if (done)
                    {
                        return pieces;
                    }
                    // Wiping the buffer keeps zeros from the previous piece from being taken for
                    // the next terminator.
                    std::fill(target.begin(), target.end(), 0xEE);
                    // The source isn't set again: the converter must remember how far it got and
                    // go on from there.
                    io_converter.SetTargetBuffer(target.data(), static_cast<std::int64_t>(in_room));
                    continue;
                }
                // Reached when the converter stops although it has room and hasn't asked for more
                // source, which breaks the calling rules.
                ADD_FAILURE() << "Convert returned " << result << " with room left and the source not last";
                return pieces;
            }
        } while (!last);
        ADD_FAILURE() << "stream did not finish";
        return pieces;
    }

    // Drops the buffer boundaries, so that texts cut in different places can be compared.
    Bytes Join(const std::vector<Bytes>& in_pieces)
    {
        Bytes all;
        for (const Bytes& piece : in_pieces)
            all.insert(all.end(), piece.begin(), piece.end());
        return all;
    }

    class StreamConverterTest : public PlatformFixture
    {
    };
}

TEST_F(StreamConverterTest, FactoryPicksTheImplementation)
{
    // ASCII to UTF-8 counts as a plain copy because ASCII bytes are already valid UTF-8. UTF-8 to
    // UTF-16LE appears twice to show the flag switching the implementation, while other pairs use
    // ICU even with the flag on.
    const struct
    {
        EncodingType m_source;
        EncodingType m_target;
        bool m_optimized;
        Kind m_kind;
    } cases[] = {
        {ENC_UTF8, ENC_UTF8, true, Kind::BLITTER},     {ENC_US_ASCII, ENC_UTF8, true, Kind::BLITTER},
        {ENC_US_ASCII, ENC_UTF16_LE, true, Kind::ICU}, {ENC_UTF8, ENC_UTF16_LE, true, Kind::DVICONV},
        {ENC_UTF8, ENC_UTF16_LE, false, Kind::ICU},    {static_cast<EncodingType>(96), ENC_UTF8, true, Kind::DVICONV},
        {ENC_UTF32_LE, ENC_UTF8, true, Kind::ICU},     {ENC_MAX, ENC_UTF16_LE, true, Kind::ICU},
    };
    for (const auto& c : cases)
    {
        auto converter = Make(c.m_source, c.m_target, false, c.m_optimized);
        EXPECT_EQ(c.m_kind, KindOf(converter.get())) << c.m_source << "->" << c.m_target;
        EXPECT_TRUE(converter->IsConvertingBetween(c.m_source, c.m_target));
        // The target matches here, so the answer must be false on account of the source alone.
        EXPECT_FALSE(converter->IsConvertingBetween(ENC_UTF32_BE, c.m_target));
    }
    // The NUL-terminate flag plays no part in the comparison.
    auto nul = Make(ENC_UTF8, ENC_UTF16_LE, true, true);
    EXPECT_TRUE(nul->IsConvertingBetween(ENC_UTF8, ENC_UTF16_LE));

    WideStreamConverterFactory factory;
    // The setter has to come before CreateConverter, as the choice of class is made there.
    factory.SetUseOptimizedConverter(false);
    std::unique_ptr<IWideStreamConverter> icu = factory.CreateConverter(ENC_UTF8, ENC_UTF16_LE, false);
    EXPECT_EQ(Kind::ICU, KindOf(icu.get()));
}

TEST_F(StreamConverterTest, CutSourceCharacterWaitsForTheNextChunk)
{
    // For this pair, true gives the Dviconv converter and false the ICU one; both must handle the
    // cut alike.
    for (bool optimized : {true, false})
    {
        auto converter = Make(ENC_UTF8, ENC_UTF16_LE, false, optimized);
        // The euro sign is E2 82 AC in UTF-8, and this chunk ends after its second byte.
        const Bytes first{0x61, 0xE2, 0x82};
        const Bytes second{0xAC, 0x62};
        Bytes target(16, 0xEE);
        converter->SetTargetBuffer(target.data(), 16);
        converter->SetSourceBuffer(first.data(), 3);
        // The letter a is already in the target at this point, but the answer is -1 because the
        // chunk ends inside a character and more source is promised.
        EXPECT_EQ(-1, converter->Convert(false));
        converter->SetSourceBuffer(second.data(), 2);
        // Six bytes make three UTF-16 units: the a from the first call, the euro sign put together
        // from both chunks, and the b.
        EXPECT_EQ(6, converter->Convert(true));
        EXPECT_EQ((Bytes{0x61, 0, 0xAC, 0x20, 0x62, 0}), Bytes(target.begin(), target.begin() + 6));
        EXPECT_FALSE(converter->HasPendingOutput());
    }
}

TEST_F(StreamConverterTest, NulTerminatedBuffersNeverEndInsideACharacter)
{
    const Bytes source = Utf16Bytes(u"a\u00e9\u20ac");
    for (bool optimized : {true, false})
    {
        SCOPED_TRACE(optimized);
        auto converter = Make(ENC_UTF16_LE, ENC_UTF8, true, optimized);
        // Of the 4 bytes one goes to the terminator. The a and the two bytes of é fill the other
        // three; the euro sign needs three bytes plus its terminator and so takes the second
        // buffer whole.
        const auto pieces = Stream(*converter, source, source.size(), 4, ENC_UTF8, true);
        ASSERT_EQ(2u, pieces.size());
        EXPECT_EQ((Bytes{0x61, 0xC3, 0xA9}), pieces[0]);
        EXPECT_EQ((Bytes{0xE2, 0x82, 0xAC}), pieces[1]);
    }
}

TEST_F(StreamConverterTest, WithoutTerminatorCharactersSplitAcrossBuffers)
{
    const Bytes source = Utf16Bytes(u"a\u00e9\u20ac");
    for (bool optimized : {true, false})
    {
        SCOPED_TRACE(optimized);
        auto converter = Make(ENC_UTF16_LE, ENC_UTF8, false, optimized);
        // With no terminator the fourth byte is free and takes E2, the first byte of the euro
        // sign. The converter has to hold 82 AC back and put them at the start of the next buffer.
        const auto pieces = Stream(*converter, source, source.size(), 4, ENC_UTF8, false);
        ASSERT_EQ(2u, pieces.size());
        EXPECT_EQ((Bytes{0x61, 0xC3, 0xA9, 0xE2}), pieces[0]);
        EXPECT_EQ((Bytes{0x82, 0xAC}), pieces[1]);
    }
}

TEST_F(StreamConverterTest, BlitterCopiesBytesWithTerminators)
{
    const Bytes source{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    auto converter = Make(ENC_UTF8, ENC_UTF8, true, true);
    // Room 4 less the terminator leaves 3 bytes, so ten bytes arrive as 3, 3, 3 and 1.
    const auto pieces = Stream(*converter, source, source.size(), 4, ENC_UTF8, true);
    ASSERT_EQ(4u, pieces.size());
    EXPECT_EQ(3u, pieces[0].size());
    EXPECT_EQ(3u, pieces[1].size());
    EXPECT_EQ(3u, pieces[2].size());
    EXPECT_EQ(1u, pieces[3].size());
    EXPECT_EQ(source, Join(pieces));
}

TEST_F(StreamConverterTest, TargetSmallerThanACodeUnitTakesNothing)
{
    const Bytes source = Utf16Bytes(u"abc");
    // One same-encoding pair, then the UTF-8 to UTF-16LE pair with and without the optimized
    // converter. The last two read the bytes as UTF-8, which doesn't matter here as nothing is to
    // be written.
    std::unique_ptr<IWideStreamConverter> converters[] = {Make(ENC_UTF16_LE, ENC_UTF16_LE, true, true),
                                                          Make(ENC_UTF8, ENC_UTF16_LE, true, true),
                                                          Make(ENC_UTF8, ENC_UTF16_LE, true, false)};
    for (auto& converter : converters)
    {
        Bytes target(2, 0xEE);
        // One byte can't hold a UTF-16 unit, nor the two-byte terminator.
        converter->SetTargetBuffer(target.data(), 1);
        converter->SetSourceBuffer(source.data(), 6);
        // The result is 0 and not -1: the target is what's lacking, so the caller should bring a
        // new buffer rather than more source.
        EXPECT_EQ(0, converter->Convert(true));
        EXPECT_TRUE(static_cast<AbstractWideStreamConverter&>(*converter).IsTargetFull());
        EXPECT_TRUE(converter->HasPendingOutput());
        // Not even a partial terminator may be written, and the byte past the stated size must
        // stay untouched.
        EXPECT_EQ((Bytes{0xEE, 0xEE}), target);
    }
}

TEST_F(StreamConverterTest, InvalidUtf8BecomesReplacementWithoutError)
{
    // FF can't occur in valid UTF-8. It turns into a single U+FFFD, and the B after it is still
    // converted.
    const Bytes source{0x41, 0xFF, 0x42};
    for (bool optimized : {true, false})
    {
        auto converter = Make(ENC_UTF8, ENC_UTF16_LE, false, optimized);
        const auto pieces = Stream(*converter, source, 3, 32, ENC_UTF16_LE, false);
        EXPECT_EQ(Utf16Bytes(u"A\uFFFDB"), Join(pieces));
    }
}

TEST_F(StreamConverterTest, ResetDropsTheAbandonedValue)
{
    for (bool optimized : {true, false})
    {
        SCOPED_TRACE(optimized);
        auto converter = Make(ENC_UTF8, ENC_UTF16_LE, true, optimized);
        // Abandon a value with a character cut at the chunk end and output held back.
        const Bytes abandoned{'x', 'y', 'z', 'w', 0xE2, 0x82};
        // Six bytes hold two UTF-16 units and the terminator, so x and y fit while the rest of the
        // value has to wait.
        Bytes target(6, 0xEE);
        converter->SetTargetBuffer(target.data(), 6);
        converter->SetSourceBuffer(abandoned.data(), 6);
        converter->Convert(false);
        // Reset has to clear both the output held back and the half-read character; otherwise they
        // would come out in front of the next value.
        converter->Reset();
        EXPECT_FALSE(converter->HasPendingOutput());

        const Bytes fresh{'o', 'k'};
        // The same converter is used again with new buffers, and nothing but the new text may
        // appear.
        const auto pieces = Stream(*converter, fresh, 2, 16, ENC_UTF16_LE, true);
        EXPECT_EQ(Utf16Bytes(u"ok"), Join(pieces));
    }
}

TEST_F(StreamConverterTest, ChunkAndBufferSizesNeverChangeTheText)
{
    // The text mixes characters of one, two, three and four UTF-8 bytes. U+1F600 also needs a
    // surrogate pair in UTF-16, so small chunks and buffers can cut at many kinds of places.
    const std::u16string text =
        u"Stra\u00dfe \u20ac\u2122 \u4e2d\u6587\U0001F600 ascii run long enough to cross vector stages \u00e9\u00e8";
    const struct
    {
        EncodingType m_source;
        EncodingType m_target;
    } pairs[] = {
        {ENC_UTF8, ENC_UTF16_LE},     {ENC_UTF16_LE, ENC_UTF8}, {ENC_UTF8, ENC_UTF32_BE}, {ENC_UTF16_BE, ENC_UTF8},
        {ENC_UTF32_LE, ENC_UTF16_LE}, {ENC_UTF16_LE, ENC_MAX},  {ENC_UTF8, ENC_UTF8},
    };
    // Pairs of chunk size and buffer room, in bytes. A chunk of 1 cuts every multi-byte source
    // character, while 1000 hands over the whole source at once.
    const std::size_t shapes[][2] = {{1, 4}, {3, 5}, {7, 8}, {5, 13}, {1000, 6}, {2, 64}};
    for (const auto& pair : pairs)
    {
        const Bytes source = IcuEncode(text, pair.m_source);
        // The expected bytes come from encoding the text in one go, without the stream converters.
        const Bytes expected = IcuEncode(text, pair.m_target);
        const std::size_t unit = EncodingInfo::GetNumBytesInCodeUnit(pair.m_target);
        for (bool optimized : {true, false})
        {
            for (bool nul : {false, true})
            {
                for (const auto& shape : shapes)
                {
                    // A NUL-terminated buffer must hold a whole character and the terminator.
                    std::size_t room = shape[1] - shape[1] % unit;
                    // Room was first rounded down to whole code units, so 5 becomes 4 for a UTF-16
                    // target. With a terminator the least is then 4 + 2 = 6 for UTF-16, 8 for
                    // UTF-32 and 5 for UTF-8.
                    if (nul && room < 4 + unit)
                        room = 4 + unit;
                    SCOPED_TRACE(testing::Message()
                                 << ICUUtils::GetEncoding(pair.m_source) << "->" << ICUUtils::GetEncoding(pair.m_target)
                                 << " optimized " << optimized << " nul " << nul << " chunk " << shape[0] << " room "
                                 << room);
                    // A new converter for each combination, so no held state passes from one shape
                    // to the next.
                    auto converter = Make(pair.m_source, pair.m_target, nul, optimized);
                    const auto pieces = Stream(*converter, source, shape[0], room, pair.m_target, nul);
                    EXPECT_EQ(expected, Join(pieces));
                    // The pair with equal encodings is left out: whole characters in each piece
                    // are asserted just for conversions between different encodings.
                    if (nul && pair.m_source != pair.m_target)
                    {
                        // Every terminated piece is whole text on its own.
                        for (const Bytes& piece : pieces)
                        {
                            // A piece that ended inside a character would not survive decoding and
                            // encoding again unchanged.
                            EXPECT_EQ(piece, IcuEncode(IcuDecode(piece, pair.m_target), pair.m_target));
                        }
                    }
                }
            }
        }
    }
}

TEST_F(StreamConverterTest, NulTerminatedSourceIsMeasured)
{
    auto converter = Make(ENC_UTF8, ENC_UTF16_LE, false, true);
    const char source[] = "hi\0ignored";
    Bytes target(8, 0xEE);
    converter->SetTargetBuffer(target.data(), 8);
    // DROVO_NTS replaces the byte count and makes the converter look for the terminator itself. It
    // stops after hi, giving two UTF-16 units or 4 bytes, and the text behind the NUL is not read
    // as data.
    converter->SetSourceBuffer(source, DROVO_NTS);
    EXPECT_EQ(4, converter->Convert(true));
    EXPECT_EQ(Utf16Bytes(u"hi"), Bytes(target.begin(), target.begin() + 4));
}
