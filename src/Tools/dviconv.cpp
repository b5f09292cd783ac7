// dviconv: one converter per supported pair, each an instance of one loop template driven by
// a decoder for the source type and an encoder for the target type, so no per-character
// dispatch on the encoding. Big-endian forms reuse the little-endian converters with a byte
// swap of the output (targets) or of a temporary copy of the input (UTF-16BE sources).

#include "Tools/dviconv.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>

#include "Tools/bytecopy.h"
#include "Tools/tabort.h"

namespace Drovo::Support
{
    namespace
    {
        typedef unsigned char byte;

        // What the decoders report for malformed input. It then goes through the encoder like any
        // other character, so it becomes EF BF BD in UTF-8 but SUBSTITUTE in the single-byte
        // targets, which cannot hold U+FFFD.
        constexpr uint32_t REPLACEMENT = 0xFFFD;
        // The byte the single-byte encoders write for a character their code page lacks.
        constexpr uint32_t SUBSTITUTE = 0x1A;
        constexpr uint32_t MAX_CODE_POINT = 0x10FFFF;

        // Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves undefined map to the C1
        // control of the same value so that they survive a round trip.
        constexpr uint16_t CP1252_HIGH[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                              0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                              0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                              0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        static_assert(sizeof(CP1252_HIGH) / sizeof(CP1252_HIGH[0]) == 32);

        // Must name exactly the bytes whose CP1252_HIGH entry equals the byte itself. The reverse
        // table uses it to decide which C1 controls may be encoded back to themselves.
        constexpr bool IsCp1252Undefined(uint32_t in_c)
        {
            return 0x81 == in_c || 0x8D == in_c || 0x8F == in_c || 0x90 == in_c || 0x9D == in_c;
        }

        // Reverse Windows-1252 mapping, built at compile time for the three ranges that hold mapped
        // characters: U+0080..U+009F, U+0152..U+017E and U+2013..U+203A.
        struct Cp1252Reverse
        {
            // Indexed by c - 0x80. Only the five controls that CP1252_HIGH yields map to
            // themselves; the other 27 become SUBSTITUTE, because their byte values already stand
            // for printable characters.
            byte m_c1[0x20];
            // Indexed by c - 0x152. The bound is one past U+017E, the last mapped character, which
            // gives 45 entries.
            byte m_latinExt[0x17F - 0x152];
            // Indexed by c - 0x2013, for 40 entries up to and including U+203A.
            byte m_punct[0x203B - 0x2013];

            constexpr Cp1252Reverse() : m_c1(), m_latinExt(), m_punct()
            {
                for (uint32_t i = 0; i < 0x20; ++i)
                {
                    m_c1[i] = IsCp1252Undefined(0x80 + i) ? static_cast<byte>(0x80 + i) : static_cast<byte>(SUBSTITUTE);
                }
                // Both tables start out filled with SUBSTITUTE, so the gaps between mapped
                // characters need no test when encoding. U+0154, for example, lies inside the
                // range but has no byte.
                for (auto& b : m_latinExt)
                {
                    b = static_cast<byte>(SUBSTITUTE);
                }
                for (auto& b : m_punct)
                {
                    b = static_cast<byte>(SUBSTITUTE);
                }
                // Inverts CP1252_HIGH: byte 0x8C (i = 12) holds U+0152, so m_latinExt[0] becomes
                // 0x8C. Five mapped characters lie outside both ranges (U+0192, U+02C6, U+02DC,
                // U+20AC, U+2122) and are skipped here; the switch in EncodeCp1252Char covers
                // them. A change to CP1252_HIGH that adds another such character needs a case
                // there too.
                for (uint32_t i = 0; i < 32; ++i)
                {
                    const uint32_t c = CP1252_HIGH[i];
                    if (0x152 <= c && c <= 0x17E)
                    {
                        m_latinExt[c - 0x152] = static_cast<byte>(0x80 + i);
                    }
                    else if (0x2013 <= c && c <= 0x203A)
                    {
                        m_punct[c - 0x2013] = static_cast<byte>(0x80 + i);
                    }
                }
            }
        };
        constexpr Cp1252Reverse CP1252_REVERSE;

        // Returns a byte for any character. The tests run from the commonest range to the rarest,
        // and each range test keeps the table index that follows it in bounds.
        byte EncodeCp1252Char(uint32_t in_c)
        {
            if (in_c < 0x80 || (0xA0 <= in_c && in_c <= 0xFF))
            {
                return static_cast<byte>(in_c);
            }
            // The test above has already taken everything below 0x80, so only U+0080 to U+009F get
            // here and the index stays within 0 to 31.
            if (in_c < 0xA0)
            {
                return CP1252_REVERSE.m_c1[in_c - 0x80];
            }
            if (0x152 <= in_c && in_c <= 0x17E)
            {
                return CP1252_REVERSE.m_latinExt[in_c - 0x152];
            }
            if (0x2013 <= in_c && in_c <= 0x203A)
            {
                return CP1252_REVERSE.m_punct[in_c - 0x2013];
            }
            // The mapped characters too scattered for a table, each returning its position in
            // CP1252_HIGH plus 0x80.
            switch (in_c)
            {
                case 0x0192:
                    return 0x83;
                case 0x02C6:
                    return 0x88;
                case 0x02DC:
                    return 0x98;
                case 0x20AC:
                    return 0x80;
                case 0x2122:
                    return 0x99;
                default:
                    return static_cast<byte>(SUBSTITUTE);
            }
        }

        // ---------------------------------------------------------------------------------------------
        // Decoders: Decode reads one character from [in_p, in_end) (in_p < in_end). It returns the
        // bytes consumed, or 0 when the character is cut by the end of the source and must wait for
        // more input.

        struct Utf8Decoder
        {
            // Both variants turn malformed input into REPLACEMENT and carry on. They differ in
            // which sequences they accept and in how many bytes one replacement stands for: ED A0
            // 80, an encoded surrogate, gives one replacement in lenient mode and three in strict
            // mode.
            static size_t Decode(const byte* in_p, const byte* in_end, uint32_t in_flags, uint32_t& out_c)
            {
                return (in_flags & DVICONV_STRICT) ? DecodeStrict(in_p, in_end, in_flags, out_c)
                                                   : DecodeLenient(in_p, in_end, in_flags, out_c);
            }

            // Reads the whole sequence the lead byte announces and judges the value afterwards, so
            // a well-shaped but invalid sequence is replaced as one unit.
            static size_t DecodeLenient(const byte* in_p, const byte* in_end, uint32_t in_flags, uint32_t& out_c)
            {
                const uint32_t lead = in_p[0];
                if (lead < 0x80)
                {
                    out_c = lead;
                    return 1;
                }
                // A stray continuation byte, or 0xFF, which announces no length. Consuming just
                // this byte lets decoding resume at the next one.
                if (lead < 0xC0 || 0xFF == lead)
                {
                    out_c = REPLACEMENT;
                    return 1;
                }
                // The sequence length is the number of leading one bits. For 0xE2 (binary
                // 11100010) bit 0x20 is set and bit 0x10 is clear, so n stops at 3. The cap of 7
                // is reached by 0xFE. Lengths of 5 and more are still read in full, so that they
                // are replaced as a whole.
                size_t n = 2;
                while (n < 7 && (lead & (0x80u >> n)))
                {
                    ++n;
                }
                // Keeps the bits below the length marker; the mask also covers the marker's
                // closing zero bit, which adds nothing. For n = 7 the shifts below can push bits
                // out of 32, which does no harm because such lengths are always replaced.
                uint32_t value = lead & (0xFFu >> n);
                size_t taken = 1;
                // Stops at the first byte that is not a continuation byte, leaving it to be read
                // as the next lead: E2 82 41 gives one replacement for two bytes, then 'A'.
                while (taken < n && in_p + taken < in_end && 0x80 == (in_p[taken] & 0xC0))
                {
                    value = (value << 6) | (in_p[taken] & 0x3F);
                    ++taken;
                }
                if (taken < n)
                {
                    // A following byte that breaks the sequence proves it malformed whatever the
                    // flags. When the source simply ends, the sequence is malformed only if the
                    // caller set DVICONV_FINAL; otherwise the rest may still arrive.
                    if (in_p + taken < in_end || (in_flags & DVICONV_FINAL))
                    {
                        out_c = REPLACEMENT;
                        return taken;
                    }
                    return 0;
                }
                // A value that would have fitted a shorter sequence: C0 80 decodes to 0 with n =
                // 2. Lengths of 5 and more need no limit here, since the result below rejects them
                // by length.
                const bool overlong =
                    (2 == n && value < 0x80) || (3 == n && value < 0x800) || (4 == n && value < 0x10000);
                const bool surrogate = 3 == n && 0xD800 <= value && value <= 0xDFFF;
                // Values past U+10FFFF (leads F4 with a high second byte, F5 to F7) are not characters:
                // passing them on would let an encoder fold them into some other, valid character.
                out_c = (overlong || surrogate || 5 <= n || MAX_CODE_POINT < value) ? REPLACEMENT : value;
                return n;
            }

            // Checks each byte against its permitted range as it is read, so it stops at the first
            // impossible byte and needs no test of the finished value. E2 82 AC builds 0x2, then
            // 0x82, then 0x20AC.
            static size_t DecodeStrict(const byte* in_p, const byte* in_end, uint32_t in_flags, uint32_t& out_c)
            {
                const uint32_t lead = in_p[0];
                if (lead < 0x80)
                {
                    out_c = lead;
                    return 1;
                }
                // C0 and C1 could only start overlong forms, and leads above F4 only values past
                // U+10FFFF. Bytes 80 to BF are continuation bytes without a lead.
                if (lead < 0xC2 || 0xF4 < lead)
                {
                    out_c = REPLACEMENT;
                    return 1;
                }
                size_t n;
                uint32_t value;
                // The permitted range of the next byte. Four leads narrow it for the second byte
                // only: E0 and F0 raise the lower bound to shut out overlong forms, ED lowers the
                // upper bound to shut out surrogates, and F4 lowers it to stay within U+10FFFF.
                byte low = 0x80;
                byte high = 0xBF;
                if (lead < 0xE0)
                {
                    n = 2;
                    value = lead & 0x1F;
                }
                else if (lead < 0xF0)
                {
                    n = 3;
                    value = lead & 0x0F;
                    if (0xE0 == lead)
                    {
                        low = 0xA0;
                    }
                    else if (0xED == lead)
                    {
                        high = 0x9F;
                    }
                }
                else
                {
                    n = 4;
                    value = lead & 0x07;
                    if (0xF0 == lead)
                    {
                        low = 0x90;
                    }
                    else if (0xF4 == lead)
                    {
                        high = 0x8F;
                    }
                }
                for (size_t i = 1; i < n; ++i)
                {
                    // Tested before the byte is read, so nothing past in_end is touched. With
                    // DVICONV_FINAL the i bytes seen so far become a single replacement.
                    if (in_p + i == in_end)
                    {
                        if (in_flags & DVICONV_FINAL)
                        {
                            out_c = REPLACEMENT;
                            return i;
                        }
                        return 0;
                    }
                    const byte b = in_p[i];
                    // The offending byte is not consumed, since it may itself start a valid
                    // character.
                    if (b < low || high < b)
                    {
                        out_c = REPLACEMENT;
                        return i;
                    }
                    value = (value << 6) | (b & 0x3F);
                    // From the third byte on the full continuation range applies again; without
                    // this reset the lead's special bound would reject valid sequences such as E0
                    // A0 80.
                    low = 0x80;
                    high = 0xBF;
                }
                out_c = value;
                return n;
            }
        };

        struct Utf16LeDecoder
        {
            // Consumes one unit for a character below U+10000 or for an unpaired surrogate, and
            // two for a proper pair. No surrogate value ever leaves this decoder, which is why the
            // encoders do not test for one.
            static size_t Decode(const byte* in_p, const byte* in_end, uint32_t in_flags, uint32_t& out_c)
            {
                // Half a unit is reported as cut whatever the flags, so a source of odd length
                // ends with DVICONV_INCOMPLETE and its last byte unread, even with DVICONV_FINAL.
                if (in_end - in_p < 2)
                {
                    return 0;
                }
                // Put together from single bytes, so the source needs no alignment and the host's
                // byte order does not matter.
                const uint32_t unit = in_p[0] | (in_p[1] << 8);
                if (unit < 0xD800 || 0xDFFF < unit)
                {
                    out_c = unit;
                    return 2;
                }
                // A low surrogate with no high one before it.
                if (0xDC00 <= unit)
                {
                    out_c = REPLACEMENT;
                    return 2;
                }
                // A high surrogate whose partner is not there yet. It waits for more input, or is
                // replaced on its own when the input is final.
                if (in_end - in_p < 4)
                {
                    if (in_flags & DVICONV_FINAL)
                    {
                        out_c = REPLACEMENT;
                        return 2;
                    }
                    return 0;
                }
                const uint32_t next = in_p[2] | (in_p[3] << 8);
                // Only the high surrogate is consumed; the unit after it is decoded afresh and may
                // be an ordinary character or the start of a real pair.
                if (next < 0xDC00 || 0xDFFF < next)
                {
                    out_c = REPLACEMENT;
                    return 2;
                }
                // Each surrogate carries ten bits. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200
                // = 0x1F600.
                out_c = 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00);
                return 4;
            }
        };

        struct Latin1Decoder
        {
            // Latin-1 bytes equal their code points, so no byte is malformed and the end of the
            // source and the flags play no part.
            static size_t Decode(const byte* in_p, const byte*, uint32_t, uint32_t& out_c)
            {
                out_c = in_p[0];
                return 1;
            }
        };

        struct Cp1252Decoder
        {
            static size_t Decode(const byte* in_p, const byte*, uint32_t, uint32_t& out_c)
            {
                const uint32_t b = in_p[0];
                // Only 0x80 to 0x9F differ from Latin-1. The range test also keeps the table index
                // within its 32 entries.
                out_c = (0x80 <= b && b < 0xA0) ? CP1252_HIGH[b - 0x80] : b;
                return 1;
            }
        };

        // ---------------------------------------------------------------------------------------------
        // Encoders: Encode writes one character into [io_p, in_end); returns the bytes written, or 0
        // (nothing written) when they do not fit. Characters never exceed U+10FFFF here.

        struct Utf8Encoder
        {
            // The value alone fixes the length, and the room is checked before the first store, so
            // a full target never ends in half a character. U+20AC takes three bytes: 0xE0 | 2,
            // 0x80 | 2 and 0x80 | 0x2C, that is E2 82 AC.
            static size_t Encode(uint32_t in_c, byte* io_p, const byte* in_end)
            {
                const size_t room = static_cast<size_t>(in_end - io_p);
                if (in_c < 0x80)
                {
                    if (room < 1)
                        return 0;
                    io_p[0] = static_cast<byte>(in_c);
                    return 1;
                }
                if (in_c < 0x800)
                {
                    if (room < 2)
                        return 0;
                    io_p[0] = static_cast<byte>(0xC0 | (in_c >> 6));
                    io_p[1] = static_cast<byte>(0x80 | (in_c & 0x3F));
                    return 2;
                }
                if (in_c < 0x10000)
                {
                    if (room < 3)
                        return 0;
                    io_p[0] = static_cast<byte>(0xE0 | (in_c >> 12));
                    io_p[1] = static_cast<byte>(0x80 | ((in_c >> 6) & 0x3F));
                    io_p[2] = static_cast<byte>(0x80 | (in_c & 0x3F));
                    return 3;
                }
                if (room < 4)
                    return 0;
                io_p[0] = static_cast<byte>(0xF0 | (in_c >> 18));
                io_p[1] = static_cast<byte>(0x80 | ((in_c >> 12) & 0x3F));
                io_p[2] = static_cast<byte>(0x80 | ((in_c >> 6) & 0x3F));
                io_p[3] = static_cast<byte>(0x80 | (in_c & 0x3F));
                return 4;
            }
        };

        struct Utf16LeEncoder
        {
            static size_t Encode(uint32_t in_c, byte* io_p, const byte* in_end)
            {
                const size_t room = static_cast<size_t>(in_end - io_p);
                if (in_c <= 0xFFFF)
                {
                    if (room < 2)
                        return 0;
                    io_p[0] = static_cast<byte>(in_c);
                    io_p[1] = static_cast<byte>(in_c >> 8);
                    return 2;
                }
                if (room < 4)
                    return 0;
                // Subtracting 0x40 after the shift equals subtracting 0x10000 before it. For
                // U+1F600, 0x1F600 >> 10 is 0x7D, less 0x40 is 0x3D, giving D83D; the low ten
                // bits, 0x200, give DE00.
                const uint32_t high = 0xD800 | (((in_c >> 10) - 0x40) & 0x3FF);
                const uint32_t low = 0xDC00 | (in_c & 0x3FF);
                io_p[0] = static_cast<byte>(high);
                io_p[1] = static_cast<byte>(high >> 8);
                io_p[2] = static_cast<byte>(low);
                io_p[3] = static_cast<byte>(low >> 8);
                return 4;
            }
        };

        struct Utf32LeEncoder
        {
            static size_t Encode(uint32_t in_c, byte* io_p, const byte* in_end)
            {
                if (in_end - io_p < 4)
                    return 0;
                io_p[0] = static_cast<byte>(in_c);
                io_p[1] = static_cast<byte>(in_c >> 8);
                io_p[2] = static_cast<byte>(in_c >> 16);
                io_p[3] = static_cast<byte>(in_c >> 24);
                return 4;
            }
        };

        struct Latin1Encoder
        {
            static size_t Encode(uint32_t in_c, byte* io_p, const byte* in_end)
            {
                if (in_end - io_p < 1)
                    return 0;
                // Code points below 0x100 are their own Latin-1 byte; anything else, REPLACEMENT
                // included, becomes SUBSTITUTE.
                io_p[0] = static_cast<byte>(in_c < 0x100 ? in_c : SUBSTITUTE);
                return 1;
            }
        };

        struct Cp1252Encoder
        {
            static size_t Encode(uint32_t in_c, byte* io_p, const byte* in_end)
            {
                if (in_end - io_p < 1)
                    return 0;
                io_p[0] = EncodeCp1252Char(in_c);
                return 1;
            }
        };

        // ---------------------------------------------------------------------------------------------
        // Bulk stages: copy whole vectors of characters that need no decoding. Each runs only while 16
        // source bytes remain and the target has room for the whole vector's output, so the output is
        // the one the per-character stage would produce.

        // 16 bytes that are all ASCII.
        inline bool LoadAscii16(const byte* in_p, __m128i& out_v)
        {
            out_v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_p));
            // The mask gathers the top bit of each byte, so it is zero only when all sixteen are
            // below 0x80.
            return 0 == _mm_movemask_epi8(out_v);
        }

        // 16 single-byte characters widened to 16-bit units (32 bytes).
        inline void Store16As16(__m128i in_v, byte* out_p)
        {
            // Interleaving with zero puts a zero byte after each character, which is its
            // little-endian 16-bit form: 41 becomes 41 00. The low half yields the first eight
            // characters and so must be stored first.
            const __m128i zero = _mm_setzero_si128();
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p), _mm_unpacklo_epi8(in_v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p + 16), _mm_unpackhi_epi8(in_v, zero));
        }

        // 16 single-byte characters widened to 32-bit units (64 bytes).
        inline void Store16As32(__m128i in_v, byte* out_p)
        {
            // Widens twice, from bytes to 16-bit units and then to 32-bit ones. The four stores
            // keep the order of the source characters.
            const __m128i zero = _mm_setzero_si128();
            const __m128i lo = _mm_unpacklo_epi8(in_v, zero);
            const __m128i hi = _mm_unpackhi_epi8(in_v, zero);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p), _mm_unpacklo_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p + 16), _mm_unpackhi_epi16(lo, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p + 32), _mm_unpacklo_epi16(hi, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out_p + 48), _mm_unpackhi_epi16(hi, zero));
        }

        // Which bulk stage a pair runs.
        enum class Bulk
        {
            NONE,
            ASCII_TO_8,        // single-byte ASCII runs copied as they are
            ASCII_TO_16,       // single-byte ASCII runs widened to 16 bits
            ASCII_TO_32,       // single-byte ASCII runs widened to 32 bits
            BYTES_TO_16,       // Latin-1: every byte widened to 16 bits
            BYTES_TO_32,       // Latin-1: every byte widened to 32 bits
            CP1252_TO_16,      // CP1252 bytes outside 0x80..0x9F widened to 16 bits
            UNITS16_ASCII_TO_8 // UTF-16LE units below 0x80 narrowed to bytes
        };

        // Runs of CP1252 bytes outside 0x80..0x9F (those go through the mapping table).
        inline bool LoadCp1252Direct16(const byte* in_p, __m128i& out_v)
        {
            out_v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in_p));
            // The subtraction wraps and moves 0x80..0x9F to 0..0x1F, with every other byte landing
            // above. SSE2 has no unsigned byte comparison, so "at most 0x1F" is tested as min(x,
            // 0x1F) == x. 0x93 becomes 0x13 and is caught; 0x41 becomes 0xC1 and passes.
            const __m128i shifted = _mm_sub_epi8(out_v, _mm_set1_epi8(static_cast<char>(0x80)));
            const __m128i limit = _mm_set1_epi8(0x1F);
            const __m128i inRange = _mm_cmpeq_epi8(_mm_min_epu8(shifted, limit), shifted);
            return 0 == _mm_movemask_epi8(inRange);
        }

        // Advances both pointers by whole vectors and stops at the first one that does not
        // qualify, before storing anything of it. It never fails: what it leaves, down to the last
        // few bytes, falls to the decoder and encoder in Convert.
        template <Bulk B>
        inline void RunBulk(const byte*& io_in, const byte* in_inEnd, byte*& io_out, const byte* in_outEnd)
        {
            if constexpr (Bulk::NONE == B)
            {
                (void)io_in;
                (void)in_inEnd;
                (void)io_out;
                (void)in_outEnd;
                return;
            }
            else
            {
                // Output bytes for 16 source bytes: 16 for a plain copy, 8 when units are
                // narrowed, 64 when widened to 32 bits and 32 when widened to 16. It must equal
                // what the matching branch stores, because it serves both as the room check and as
                // the output step.
                constexpr size_t outPerVector = (Bulk::ASCII_TO_8 == B || Bulk::UNITS16_ASCII_TO_8 == B)
                                                    ? 16 / (Bulk::UNITS16_ASCII_TO_8 == B ? 2 : 1)
                                                : (Bulk::ASCII_TO_32 == B || Bulk::BYTES_TO_32 == B) ? 64
                                                                                                     : 32;
                while (16 <= in_inEnd - io_in && static_cast<ptrdiff_t>(outPerVector) <= in_outEnd - io_out)
                {
                    __m128i v;
                    if constexpr (Bulk::ASCII_TO_8 == B)
                    {
                        if (!LoadAscii16(io_in, v))
                            return;
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(io_out), v);
                    }
                    else if constexpr (Bulk::ASCII_TO_16 == B)
                    {
                        if (!LoadAscii16(io_in, v))
                            return;
                        Store16As16(v, io_out);
                    }
                    else if constexpr (Bulk::ASCII_TO_32 == B)
                    {
                        if (!LoadAscii16(io_in, v))
                            return;
                        Store16As32(v, io_out);
                    }
                    else if constexpr (Bulk::BYTES_TO_16 == B)
                    {
                        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(io_in));
                        Store16As16(v, io_out);
                    }
                    else if constexpr (Bulk::BYTES_TO_32 == B)
                    {
                        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(io_in));
                        Store16As32(v, io_out);
                    }
                    else if constexpr (Bulk::CP1252_TO_16 == B)
                    {
                        if (!LoadCp1252Direct16(io_in, v))
                            return;
                        Store16As16(v, io_out);
                    }
                    else
                    {
                        // Eight units all below 0x80: no bit above the low seven may be set.
                        v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(io_in));
                        // Surrogates also have bits in this mask, so a vector holding either half
                        // of a pair is refused and left to the decoder.
                        const __m128i high = _mm_and_si128(v, _mm_set1_epi16(static_cast<short>(0xFF80)));
                        // 0xFFFF means that all eight units compared equal to zero.
                        if (0xFFFF != _mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())))
                            return;
                        // The pack saturates, but values up to 0x7F pass unchanged. Only the low
                        // eight bytes are stored, since the room check covers no more.
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(io_out), _mm_packus_epi16(v, v));
                    }
                    io_in += 16;
                    io_out += outPerVector;
                }
            }
        }

        // Converts from the source's unread bytes into the target's free room. The target is never
        // grown: the caller sees DVICONV_FULL, makes room and calls again. Progress is kept in the
        // two buffers and nowhere else, so a conversion can be resumed with more input or more
        // room.
        template <class Decoder, class Encoder, Bulk B>
        int32_t Convert(buf* io_src, buf* io_dst, uint32_t in_flags)
        {
            const byte* in = io_src->data + io_src->get;
            const byte* const inEnd = io_src->data + io_src->put;
            byte* out = io_dst->data + io_dst->put;
            const byte* const outEnd = io_dst->data + io_dst->size;
            int32_t result = DVICONV_OK;
            while (in < inEnd)
            {
                // Tried again before every character, so the vector path resumes soon after a lone
                // character that needed decoding.
                RunBulk<B>(in, inEnd, out, outEnd);
                // The bulk stage may have used up the source, and the decoders require at least
                // one byte.
                if (in == inEnd)
                {
                    break;
                }
                uint32_t c;
                const size_t consumed = Decoder::Decode(in, inEnd, in_flags, c);
                // The cut character stays unread in the source, where later bytes can complete it.
                if (0 == consumed)
                {
                    result = DVICONV_INCOMPLETE;
                    break;
                }
                const size_t written = Encoder::Encode(c, out, outEnd);
                // The input pointer has not moved yet, so the character that did not fit is
                // decoded again on the next call instead of being lost.
                if (0 == written)
                {
                    result = DVICONV_FULL;
                    break;
                }
                in += consumed;
                out += written;
            }
            // Stored on every way out of the loop, so get and put always describe exactly the
            // characters converted, even after a partial run.
            io_src->get = static_cast<size_t>(in - io_src->data);
            io_dst->put = static_cast<size_t>(out - io_dst->data);
            return result;
        }

        // Swaps in place, eight units at a time and then singly. An odd last byte would stay as it
        // is, but both callers pass even lengths.
        void Swap16(byte* io_p, size_t in_length)
        {
            size_t i = 0;
            for (; i + 16 <= in_length; i += 16)
            {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(io_p + i));
                // Within each 16-bit lane the two shifts exchange the bytes: 0x20AC gives 0xAC00 |
                // 0x0020 = 0xAC20.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(io_p + i),
                                 _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)));
            }
            for (; i + 2 <= in_length; i += 2)
            {
                const byte t = io_p[i];
                io_p[i] = io_p[i + 1];
                io_p[i + 1] = t;
            }
        }

        void Swap32(byte* io_p, size_t in_length)
        {
            for (size_t i = 0; i + 4 <= in_length; i += 4)
            {
                uint32_t unit;
                // Copied through a local because the output position need not be aligned to four
                // bytes.
                std::memcpy(&unit, io_p + i, 4);
                unit = __builtin_bswap32(unit);
                std::memcpy(io_p + i, &unit, 4);
            }
        }

        // A big-endian target: the little-endian converter, then a swap of what this call wrote,
        // whatever the result, so that partial output is big-endian too.
        template <dviconv_t LittleEndian, size_t UnitSize>
        int32_t ConvertToBigEndian(buf* io_src, buf* io_dst, uint32_t in_flags)
        {
            // Taken before the conversion, so that output already in the target from earlier calls
            // is not swapped a second time.
            const size_t start = io_dst->put;
            const int32_t result = LittleEndian(io_src, io_dst, in_flags);
            if (2 == UnitSize)
            {
                // A surrogate pair is swapped as two separate units, which keeps the high one
                // first as UTF-16BE requires.
                Swap16(io_dst->data + start, io_dst->put - start);
            }
            else
            {
                Swap32(io_dst->data + start, io_dst->put - start);
            }
            return result;
        }

        // A UTF-16BE source: the UTF-16LE converter over a swapped copy of the whole units left.
        template <dviconv_t FromLittleEndian>
        int32_t ConvertFromUtf16Be(buf* io_src, buf* io_dst, uint32_t in_flags)
        {
            constexpr size_t STACK_LIMIT = 1008;
            // Rounds down to whole units: of 7 unread bytes 6 are converted, and the last one
            // stays unread in the source.
            const size_t count = buf_leng(io_src) & ~static_cast<size_t>(1);
            byte stackCopy[STACK_LIMIT];
            byte* copy = stackCopy;
            // Up to 1,008 bytes need no allocation. A larger copy goes to the heap and is released
            // below.
            if (STACK_LIMIT < count)
            {
                copy = static_cast<byte*>(std::malloc(count));
                if (!copy)
                {
                    TABORT("Assertion failed: %s", "copy = (byte*)malloc(count)");
                }
            }
            // The swap works on the copy, so the caller's source bytes keep their order and
            // whatever is not consumed can be read again later.
            bytecopy(copy, count, io_src->data + io_src->get, count);
            Swap16(copy, count);
            buf temp;
            // g++ 12 at -O3 takes the view of a copy of no bytes for a read of the uninitialised
            // array; the view reads only the count bytes copied above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
            buf_view(&temp, copy, count);
#pragma GCC diagnostic pop
            const int32_t result = FromLittleEndian(&temp, io_dst, in_flags);
            // Swapping does not change offsets, so the count consumed from the copy holds for the
            // original as well. temp.get starts at 0 because the view is fresh.
            io_src->get += temp.get;
            if (copy != stackCopy)
            {
                // Keeps the release from changing the errno the caller sees.
                const int savedErrno = errno;
                std::free(copy);
                errno = savedErrno;
            }
            return result;
        }

        // These eight are named because each is used twice: directly in the table, and as the
        // template argument of a big-endian wrapper.
        constexpr dviconv_t UTF8_TO_UTF16LE = Convert<Utf8Decoder, Utf16LeEncoder, Bulk::ASCII_TO_16>;
        constexpr dviconv_t UTF8_TO_UTF32LE = Convert<Utf8Decoder, Utf32LeEncoder, Bulk::ASCII_TO_32>;
        constexpr dviconv_t UTF16LE_TO_UTF8 = Convert<Utf16LeDecoder, Utf8Encoder, Bulk::UNITS16_ASCII_TO_8>;
        constexpr dviconv_t UTF16LE_TO_LATIN1 = Convert<Utf16LeDecoder, Latin1Encoder, Bulk::UNITS16_ASCII_TO_8>;
        constexpr dviconv_t UTF16LE_TO_CP1252 = Convert<Utf16LeDecoder, Cp1252Encoder, Bulk::UNITS16_ASCII_TO_8>;
        // Every Latin-1 byte widens directly, so this pair uses a bulk stage with no test. Latin-1
        // to UTF-8 is limited to ASCII runs instead, because bytes from 0x80 up become two.
        constexpr dviconv_t LATIN1_TO_UTF16LE = Convert<Latin1Decoder, Utf16LeEncoder, Bulk::BYTES_TO_16>;
        constexpr dviconv_t LATIN1_TO_UTF32LE = Convert<Latin1Decoder, Utf32LeEncoder, Bulk::BYTES_TO_32>;
        constexpr dviconv_t CP1252_TO_UTF16LE = Convert<Cp1252Decoder, Utf16LeEncoder, Bulk::CP1252_TO_16>;

        // [source][target]; null where the pair is not supported (every same-type pair and every
        // UTF-32 source).
        constexpr dviconv_t CONVERTERS[DVICONV_TYPE_COUNT][DVICONV_TYPE_COUNT] = {
            // UTF-8
            {nullptr, UTF8_TO_UTF16LE, ConvertToBigEndian<UTF8_TO_UTF16LE, 2>, UTF8_TO_UTF32LE,
             ConvertToBigEndian<UTF8_TO_UTF32LE, 4>, Convert<Utf8Decoder, Latin1Encoder, Bulk::ASCII_TO_8>,
             Convert<Utf8Decoder, Cp1252Encoder, Bulk::ASCII_TO_8>},
            // UTF-16LE
            {UTF16LE_TO_UTF8, nullptr, nullptr, nullptr, nullptr, UTF16LE_TO_LATIN1, UTF16LE_TO_CP1252},
            // UTF-16BE
            {ConvertFromUtf16Be<UTF16LE_TO_UTF8>, nullptr, nullptr, nullptr, nullptr,
             ConvertFromUtf16Be<UTF16LE_TO_LATIN1>, ConvertFromUtf16Be<UTF16LE_TO_CP1252>},
            // UTF-32LE
            {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
            // UTF-32BE
            {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
            // Latin-1
            {Convert<Latin1Decoder, Utf8Encoder, Bulk::ASCII_TO_8>, LATIN1_TO_UTF16LE,
             ConvertToBigEndian<LATIN1_TO_UTF16LE, 2>, LATIN1_TO_UTF32LE, ConvertToBigEndian<LATIN1_TO_UTF32LE, 4>,
             nullptr, Convert<Latin1Decoder, Cp1252Encoder, Bulk::ASCII_TO_8>},
            // CP1252
            {Convert<Cp1252Decoder, Utf8Encoder, Bulk::ASCII_TO_8>, CP1252_TO_UTF16LE,
             ConvertToBigEndian<CP1252_TO_UTF16LE, 2>, nullptr, nullptr,
             Convert<Cp1252Decoder, Latin1Encoder, Bulk::ASCII_TO_8>, nullptr},
        };
        static_assert(sizeof(CONVERTERS) / sizeof(CONVERTERS[0]) == DVICONV_TYPE_COUNT);

        // Worst-case output per input byte, in quarter bytes, [source][target].
        constexpr uint8_t EXPANSION[DVICONV_TYPE_COUNT][DVICONV_TYPE_COUNT] = {
            {4, 8, 8, 16, 16, 4, 4}, {6, 4, 4, 8, 8, 2, 2},    {6, 4, 4, 8, 8, 2, 2},    {4, 4, 4, 4, 4, 1, 1},
            {4, 4, 4, 4, 4, 1, 1},   {12, 8, 8, 16, 16, 4, 4}, {12, 8, 8, 16, 16, 4, 4},
        };
        static_assert(sizeof(EXPANSION) == DVICONV_TYPE_COUNT * DVICONV_TYPE_COUNT);

        // One replacement character already encoded for a target. The length is stored because
        // zero bytes are part of the UTF-32 forms and so cannot mark the end.
        struct Substitution
        {
            byte m_bytes[4];
            size_t m_length;
        };
        // Indexed by type, so the order must follow the DVICONV type values. The Unicode targets
        // hold U+FFFD in their own byte order, the single-byte ones 0x1A, matching what the
        // encoders write for REPLACEMENT.
        constexpr Substitution SUBSTITUTIONS[DVICONV_TYPE_COUNT] = {
            {{0xEF, 0xBF, 0xBD, 0}, 3},    {{0xFD, 0xFF, 0, 0}, 2},       {{0xFF, 0xFD, 0, 0}, 2},
            {{0xFD, 0xFF, 0x00, 0x00}, 4}, {{0x00, 0x00, 0xFF, 0xFD}, 4}, {{0x1A, 0, 0, 0}, 1},
            {{0x1A, 0, 0, 0}, 1},
        };
        static_assert(sizeof(SUBSTITUTIONS) / sizeof(SUBSTITUTIONS[0]) == DVICONV_TYPE_COUNT);

        // A spelling accepted by dviconv_type and the type it selects. Names without a byte order,
        // such as "utf-16", select the little-endian type.
        struct TypeName
        {
            const char* m_name;
            int m_type;
        };
        // In the order the groups are tried.
        constexpr TypeName DVICONV_TYPE_NAMES[] = {
            {"utf-8", DVICONV_UTF8},        {"utf8", DVICONV_UTF8},        {"utf-16", DVICONV_UTF16LE},
            {"utf16", DVICONV_UTF16LE},     {"utf-16le", DVICONV_UTF16LE}, {"utf16le", DVICONV_UTF16LE},
            {"utf-32", DVICONV_UTF32LE},    {"utf32", DVICONV_UTF32LE},    {"utf-32le", DVICONV_UTF32LE},
            {"utf32le", DVICONV_UTF32LE},   {"utf-16be", DVICONV_UTF16BE}, {"utf16be", DVICONV_UTF16BE},
            {"utf-32be", DVICONV_UTF32BE},  {"utf32be", DVICONV_UTF32BE},  {"latin1", DVICONV_LATIN1},
            {"iso-8859-1", DVICONV_LATIN1}, {"iso8859-1", DVICONV_LATIN1}, {"cp1252", DVICONV_CP1252},
            {"ms-ansi", DVICONV_CP1252},    {"msansi", DVICONV_CP1252},
        };
        static_assert(sizeof(DVICONV_TYPE_NAMES) / sizeof(DVICONV_TYPE_NAMES[0]) == 20);

        // Folds only A to Z, so the result does not depend on the locale. A shorter name differs
        // at its terminator, which ends the loop before either text is read past its end.
        bool EqualsIgnoringAsciiCase(const char* in_a, const char* in_b)
        {
            for (;; ++in_a, ++in_b)
            {
                char a = *in_a;
                char b = *in_b;
                if ('A' <= a && a <= 'Z')
                    a = static_cast<char>(a - 'A' + 'a');
                if ('A' <= b && b <= 'Z')
                    b = static_cast<char>(b - 'A' + 'a');
                if (a != b)
                    return false;
                if ('\0' == a)
                    return true;
            }
        }

        // Guards the table lookups; negative values, including the -1 of dviconv_type, are
        // refused.
        bool IsType(int in_type)
        {
            return 0 <= in_type && in_type < DVICONV_TYPE_COUNT;
        }
    }

    // Returns -1 for a null or unknown name. That value can be handed straight to dviconv_fn or
    // dviconv_max, which refuse it, but dviconv_sub ends the process on it.
    int dviconv_type(const char* in_name)
    {
        if (!in_name)
        {
            return -1;
        }
        for (const TypeName& entry : DVICONV_TYPE_NAMES)
        {
            if (EqualsIgnoringAsciiCase(in_name, entry.m_name))
            {
                return entry.m_type;
            }
        }
        return -1;
    }

    dviconv_t dviconv_fn(int in_src, int in_dst)
    {
        if (!IsType(in_src) || !IsType(in_dst))
        {
            return nullptr;
        }
        // Null for a valid but unsupported pair as well, so callers must test the result. Besides
        // the pairs named at the table, this covers UTF-16 to the other UTF-16 order or to UTF-32,
        // and CP1252 to UTF-32.
        return CONVERTERS[in_src][in_dst];
    }

    // Gives the target size that is enough for in_len source bytes. EXPANSION has an entry for
    // every pair, so an answer here does not mean that dviconv_fn has a converter.
    int32_t dviconv_max(int in_src, int in_dst, uint64_t in_len)
    {
        if (!IsType(in_src) || !IsType(in_dst))
        {
            return -1;
        }
        const uint64_t factor = EXPANSION[in_src][in_dst];
        // Keeps the product and the rounding below within 64 bits. No table entry is 0, so the
        // division is defined.
        if (in_len > (UINT64_MAX - 3) / factor)
        {
            return -1;
        }
        // Turns quarter bytes into whole bytes, rounding up. Five bytes of UTF-16 to Latin-1 have
        // factor 2: (5 * 2 + 3) / 4 = 3.
        const uint64_t result = (in_len * factor + 3) / 4;
        // The result type is 32 bits wide, so a larger size is reported as -1, just like an
        // unknown type.
        if (result > static_cast<uint64_t>(INT32_MAX))
        {
            return -1;
        }
        return static_cast<int32_t>(result);
    }

    // Appends the target's replacement character for the caller. The converters above do not use
    // it; theirs goes through the encoder.
    int dviconv_sub(int in_dst, buf* io_out)
    {
        // The cast turns a negative type into a huge value, so one comparison covers both ends of
        // the range.
        if (!(static_cast<unsigned>(in_dst) < DVICONV_TYPE_COUNT))
        {
            TABORT("Assertion failed: %s", "(uint)dst < DVICONV_TYPE_COUNT");
        }
        const Substitution& sub = SUBSTITUTIONS[in_dst];
        // Must come before the write position is taken, since growing can move the data. It also
        // leaves enough room for the bytecopy check to pass.
        buf_fit(io_out, sub.m_length);
        bytecopy(buf_wpos(io_out), buf_room(io_out), sub.m_bytes, sub.m_length);
        io_out->put += sub.m_length;
        return 0;
    }
}
