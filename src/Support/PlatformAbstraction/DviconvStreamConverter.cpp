/*
 * Converts a stream of source chunks into a stream of target buffers, where either side may end in
 * the middle of a character. SourceStep does the conversion proper and advances the source
 * position; DoConvert and DoConvertWithNul call it, advance the target position and set the flags
 * that tell the caller whether to supply a new chunk or a new buffer. Two small buffers carry
 * state between calls: m_unconvertedBuff keeps source bytes of a cut character, and
 * m_convertedBuff keeps output that is already converted but not yet delivered. Output in the
 * second must be delivered before more source is converted, or the text would come out in the
 * wrong order.
 */
#include "Support/PlatformAbstraction/DviconvStreamConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

namespace Drovo::Support
{
    namespace
    {
        std::int64_t buf_len(const buf* in_buffer)
        {
            return static_cast<std::int64_t>(buf_leng(in_buffer));
        }

        std::int64_t buf_left(const buf* in_buffer)
        {
            return static_cast<std::int64_t>(buf_room(in_buffer));
        }

        // Two upper-case digits per byte, high half first: C3 28 becomes "C328".
        std::string ToHex(const std::uint8_t* in_bytes, std::int64_t in_count)
        {
            static const char digits[] = "0123456789ABCDEF";
            std::string text;
            for (std::int64_t i = 0; i < in_count; ++i)
            {
                text += digits[in_bytes[i] >> 4];
                text += digits[in_bytes[i] & 0x0F];
            }
            return text;
        }
    }

    // Both bufs are mapped onto arrays inside this object, so the bytes they hold last from one
    // call to the next.
    DviconvStreamConverter::DviconvStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc,
                                                   bool in_nulTerminate, dviconv_t in_conv)
        : AbstractWideStreamConverter(in_sourceEnc, in_targetEnc, in_nulTerminate), m_dviconvConv(in_conv),
          m_unconvertedData(), m_unconvertedBuff(buf_map(m_unconvertedData, sizeof(m_unconvertedData))),
          m_convertedData(), m_convertedBuff(buf_map(m_convertedData, sizeof(m_convertedData)))
    {
        DROVO_ASSERT(m_dviconvConv);
    }

    void DviconvStreamConverter::Reset()
    {
        // Besides the base state, both side buffers must be emptied, or the tail of the previous
        // text would open the next one. Setting get and put to 0 is enough; the old bytes are
        // simply overwritten later.
        AbstractWideStreamConverter::Reset();
        m_unconvertedBuff.get = m_unconvertedBuff.put = 0;
        m_convertedBuff.get = m_convertedBuff.put = 0;
    }

    // Shows at most the first two bytes at the failing position, fewer when fewer are available.
    void DviconvStreamConverter::ThrowBadInput(const std::uint8_t* in_bytes, std::int64_t in_available)
    {
        // ICU's name and the hex dump are ASCII, taken as UTF-8: never through a converter.
        DROVO_THROW(MakeErrorWith(SupportMessage::ICUBadInputErr,
                                  drovo_wstring::CreateFromUTF8(ICUUtils::GetEncoding(m_sourceEnc)),
                                  drovo_wstring::CreateFromUTF8(ToHex(in_bytes, std::min<std::int64_t>(2, in_available)))));
    }

    std::int64_t DviconvStreamConverter::SourceStep(std::uint8_t* in_target, std::int64_t in_targetLength,
                                                    bool& out_outputFull)
    {
        // DVICONV_FINAL goes along with the last chunk alone. On earlier chunks a cut character is
        // no error, since its remaining bytes may still arrive.
        const std::uint32_t flags = DVICONV_STRICT | (m_isLastSource ? DVICONV_FINAL : 0u);
        buf target = buf_map(in_target, static_cast<std::size_t>(in_targetLength));
        out_outputFull = false;

        if (0 < buf_len(&m_unconvertedBuff))
        {
            // The held bytes start a character: complete it with the first bytes of this chunk.
            buf_compact(&m_unconvertedBuff);
            // After the compaction the held bytes start at offset 0, so the buffer's get offset
            // after the conversion tells how many bytes were consumed, counted from the first held
            // byte. The added bytes are a copy: m_sourcePos stays where it is until it is known
            // how many of them were used.
            const std::int64_t held = buf_len(&m_unconvertedBuff);
            const std::int64_t added = std::min(buf_left(&m_unconvertedBuff), SourceRemaining());
            if (0 < added)
            {
                drovo_memcpy(buf_wpos(&m_unconvertedBuff), static_cast<std::size_t>(buf_left(&m_unconvertedBuff)),
                             m_sourcePos, static_cast<std::size_t>(added));
                m_unconvertedBuff.put += static_cast<std::size_t>(added);
            }
            const std::int32_t result = m_dviconvConv(&m_unconvertedBuff, &target, flags);
            if (DVICONV_INVALID == result)
            {
                ThrowBadInput(buf_rpos(&m_unconvertedBuff), buf_len(&m_unconvertedBuff));
            }
            const std::int64_t consumed = static_cast<std::int64_t>(m_unconvertedBuff.get);
            // Example: E2 82 is held and the chunk is AC 41. Both chunk bytes are added; if all 4
            // are consumed, m_sourcePos moves by 4 - 2 = 2. If the target fills after the first
            // character, 3 are consumed, m_sourcePos moves by 1, and 41 is read from the chunk
            // next time.
            if (consumed >= held)
            {
                // The held character is out. Added bytes the converter left behind (the next
                // character did not fit, or is cut again) are still in the chunk and are read from
                // there below.
                m_sourcePos += consumed - held;
                m_unconvertedBuff.get = m_unconvertedBuff.put = 0;
                if (DVICONV_FULL == result)
                {
                    out_outputFull = true;
                    m_finishedSource = false;
                    return buf_len(&target);
                }
            }
            else if (DVICONV_FULL == result)
            {
                // The held character did not fit: the added bytes stay in the chunk.
                m_unconvertedBuff.put = static_cast<std::size_t>(held);
                out_outputFull = true;
                m_finishedSource = (0 == SourceRemaining());
                return buf_len(&target);
            }
            else
            {
                // Still not a whole character (or the odd byte of a UTF-16BE source): the chunk was
                // too short to complete it, so all of it was added and stays held.
                m_sourcePos += added;
                m_finishedSource = (0 == SourceRemaining());
                DROVO_ASSERT(m_finishedSource);
                return buf_len(&target);
            }
        }

        buf source{};
        buf_view(&source, m_sourcePos, static_cast<std::size_t>(SourceRemaining()));
        const std::int32_t result = m_dviconvConv(&source, &target, flags);
        // Moved before the result is examined, so that on invalid input the error shows the bytes
        // where the converter stopped and not the start of the chunk.
        m_sourcePos += source.get;
        if (DVICONV_INVALID == result)
        {
            ThrowBadInput(m_sourcePos, SourceRemaining());
        }
        if (DVICONV_FULL == result)
        {
            out_outputFull = true;
            m_finishedSource = false;
            return buf_len(&target);
        }
        const std::int64_t srcLeft = SourceRemaining();
        if (0 < srcLeft)
        {
            // A character cut by the end of the chunk (or the odd byte of a UTF-16BE source) waits
            // for the next chunk.
            DROVO_ASSERT(srcLeft < buf_left(&m_unconvertedBuff));
            drovo_memcpy(buf_wpos(&m_unconvertedBuff), static_cast<std::size_t>(buf_left(&m_unconvertedBuff)),
                         m_sourcePos, static_cast<std::size_t>(srcLeft));
            m_unconvertedBuff.put += static_cast<std::size_t>(srcLeft);
            m_sourcePos += srcLeft;
        }
        // The chunk counts as finished even when a cut character was put aside, since its bytes
        // now live in m_unconvertedBuff and the caller may release the chunk.
        m_finishedSource = true;
        return buf_len(&target);
    }

    // Fills the target to its last byte, splitting a character across two buffers if need be.
    // Left-over output goes first, then SourceStep writes straight into the target, and the side
    // buffer is used only when the next character does not fit.
    void DviconvStreamConverter::DoConvert()
    {
        if (0 < buf_len(&m_convertedBuff))
        {
            const std::int64_t count = std::min(buf_len(&m_convertedBuff), TargetRemaining());
            if (0 < count)
            {
                drovo_memcpy(m_targetPos, static_cast<std::size_t>(TargetRemaining()), buf_rpos(&m_convertedBuff),
                             static_cast<std::size_t>(count));
            }
            m_targetPos += count;
            m_bytesWritten += count;
            m_convertedBuff.get += static_cast<std::size_t>(count);
            m_pendingOutput = 0 < buf_len(&m_convertedBuff);
            // With no room left the source is not touched in this call; m_pendingOutput already
            // says whether held output remains.
            if (0 == TargetRemaining())
            {
                m_targetFull = true;
                return;
            }
            m_convertedBuff.get = m_convertedBuff.put = 0;
        }

        bool outputFull = false;
        const std::int64_t produced = SourceStep(m_targetPos, TargetRemaining(), outputFull);
        m_targetPos += produced;
        m_bytesWritten += produced;
        const std::int64_t targetRemaining = TargetRemaining();
        if (outputFull)
        {
            // The next character is wider than the room left: convert ahead into the side buffer,
            // fill the room with its first bytes and hold the rest for the next buffer.
            DROVO_ASSERT(targetRemaining < m_maxBytesInTargetCodePoint);
            m_convertedBuff.get = m_convertedBuff.put = 0;
            bool sideFull = false;
            // Goes on from where the first step stopped. With 1 byte of room and a next character
            // of C3 A9, C3 goes to the target and get becomes 1, so the next call starts by
            // delivering A9. The side buffer may take in further characters too, and they wait
            // there in the same way.
            const std::int64_t sideProduced = SourceStep(m_convertedData, sizeof(m_convertedData), sideFull);
            m_convertedBuff.put = static_cast<std::size_t>(sideProduced);
            DROVO_ASSERT(buf_len(&m_convertedBuff) > targetRemaining);
            if (0 < targetRemaining)
            {
                drovo_memcpy(m_targetPos, static_cast<std::size_t>(targetRemaining), m_convertedData,
                             static_cast<std::size_t>(targetRemaining));
            }
            m_targetPos += targetRemaining;
            m_bytesWritten += targetRemaining;
            m_convertedBuff.get = static_cast<std::size_t>(targetRemaining);
            m_targetFull = true;
            m_pendingOutput = true;
            return;
        }
        m_pendingOutput = false;
        m_targetFull = (0 == targetRemaining);
    }

    // Unlike DoConvert this does not split characters: one that does not fit stays in the source,
    // and the buffer ends early with its terminator. m_convertedBuff is therefore not used here.
    void DviconvStreamConverter::DoConvertWithNul()
    {
        // A buffer too small for the terminator receives nothing at all, and the output is
        // reported as pending.
        if (TargetRemaining() < m_targetCodeUnitSize)
        {
            m_targetFull = true;
            m_pendingOutput = true;
            return;
        }
        bool outputFull = false;
        const std::int64_t produced = SourceStep(m_targetPos, TargetRemaining() - m_targetCodeUnitSize, outputFull);
        m_targetPos += produced;
        m_bytesWritten += produced;
        // Full also means that just the terminator's room is left. In a 6-byte buffer with 2-byte
        // units, 4 bytes of text leave 2, so the buffer is full although no character was turned
        // away.
        m_targetFull = outputFull || (TargetRemaining() == m_targetCodeUnitSize);
        m_pendingOutput = outputFull;
        WriteTerminator();
    }
}
