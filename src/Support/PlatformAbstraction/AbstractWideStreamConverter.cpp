/*
 * Keeps the positions and flags of a streaming encoding conversion over buffers the caller owns,
 * and leaves the conversion itself to the subclass hooks. A caller sets a source and a target and
 * then calls Convert: a count means the target is ready to be taken, and -1 means the source is
 * used up and the next one is wanted. A full target stays full until SetTargetBuffer supplies
 * another, while unread source and pending output carry over to it. The buffers are borrowed, so
 * they must outlive the Convert calls that use them.
 */
#include "Support/PlatformAbstraction/AbstractWideStreamConverter.h"

#include <cstring>

#include "Support/Drovo.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWStringConverter.h"
#include "Support/PlatformAbstraction/Platform.h"

namespace Drovo::Support
{
    namespace
    {
        using drovo_unsigned_native = std::uintptr_t;
        constexpr drovo_unsigned_native DROVO_UNSIGNED_NATIVE_MAX = UINTPTR_MAX;

        // Falls back to EncodingInfo when there is no Platform object, so a terminated buffer can
        // be measured without one.
        std::int64_t MeasureNulTerminated(const void* in_buffer, EncodingType in_encoding)
        {
            Platform* platform = Platform::GetPlatform();
            return platform ? platform->GetWStringConverter()->GetNullTerminatedStringLength(in_buffer, in_encoding)
                            : EncodingInfo::GetNullTerminatedStringLength(in_buffer, in_encoding);
        }

        void CheckRange(const void* in_buffer, std::int64_t in_length)
        {
            DROVO_ASSERT(in_buffer || !in_length);
            DROVO_ASSERT(0 <= in_length);
            // Compares by subtraction because adding the length to the address could itself wrap.
            // A buffer starting 16 bytes below the top of the address space passes with length 16
            // and fails with 17.
            DROVO_ASSERT((DROVO_UNSIGNED_NATIVE_MAX - reinterpret_cast<drovo_unsigned_native>(in_buffer)) >=
                         static_cast<drovo_unsigned_native>(in_length));
        }
    }

    AbstractWideStreamConverter::AbstractWideStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc,
                                                             bool in_nulTerminate)
        : m_sourceEnc(in_sourceEnc), m_targetEnc(in_targetEnc), m_nulTerminate(in_nulTerminate), m_finishedSource(true),
          m_targetFull(false), m_pendingOutput(false), m_sourceStart(nullptr), m_sourcePos(nullptr), m_sourceLength(0),
          m_targetStart(nullptr), m_targetPos(nullptr), m_targetLength(0), m_bytesWritten(0),
          m_targetCodeUnitSize(EncodingInfo::GetNumBytesInCodeUnit(in_targetEnc)),
          m_maxBytesInTargetCodePoint(static_cast<std::uint8_t>(EncodingInfo::GetMaxBytesPerChar(in_targetEnc))),
          m_isLastSource(false)
    {
    }

    void AbstractWideStreamConverter::SetSourceBuffer(const void* in_buffer, std::int64_t in_length)
    {
        if (DROVO_NTS == in_length && in_buffer)
        {
            in_length = MeasureNulTerminated(in_buffer, m_sourceEnc);
        }
        CheckRange(in_buffer, in_length);
        m_sourceStart = static_cast<const std::uint8_t*>(in_buffer);
        m_sourcePos = m_sourceStart;
        m_sourceLength = in_length;
        m_finishedSource = false;
    }

    void AbstractWideStreamConverter::SetTargetBuffer(void* in_buffer, std::int64_t in_length)
    {
        if (DROVO_NTS == in_length && in_buffer)
        {
            in_length = MeasureNulTerminated(in_buffer, m_targetEnc);
        }
        CheckRange(in_buffer, in_length);
        m_targetStart = static_cast<std::uint8_t*>(in_buffer);
        m_targetPos = m_targetStart;
        m_targetLength = in_length;
        m_bytesWritten = 0;
        m_targetFull = false;
    }

    bool AbstractWideStreamConverter::IsConvertingBetween(EncodingType in_sourceEnc, EncodingType in_targetEnc)
    {
        return m_sourceEnc == in_sourceEnc && m_targetEnc == in_targetEnc;
    }

    std::int32_t AbstractWideStreamConverter::Convert(bool in_isLastSource)
    {
        // Until a new target is set, repeated calls return the same count and convert nothing.
        if (m_targetFull)
        {
            return DROVO_NARROWING_CAST(std::int32_t, m_bytesWritten);
        }
        // Pending output alone is reason enough to run the hook, even when the source has been
        // read to its end.
        if (!m_finishedSource || m_pendingOutput)
        {
            m_isLastSource = in_isLastSource;
            if (m_nulTerminate)
            {
                DoConvertWithNul();
            }
            else
            {
                DoConvert();
            }
        }
        // On the last source a partly filled target is returned too, since no further input will
        // come to fill it.
        if (m_targetFull || in_isLastSource)
        {
            return DROVO_NARROWING_CAST(std::int32_t, m_bytesWritten);
        }
        DROVO_ASSERT(m_finishedSource);
        return -1;
    }

    bool AbstractWideStreamConverter::HasPendingOutput()
    {
        return !m_finishedSource || m_pendingOutput;
    }

    // Drops unread source and pending output, but leaves the target, its byte count and its full
    // flag as they are.
    void AbstractWideStreamConverter::Reset()
    {
        m_pendingOutput = false;
        m_finishedSource = true;
    }

    void AbstractWideStreamConverter::WriteTerminator()
    {
        // The caller must have kept one target code unit free, as the room is not checked here.
        std::memset(m_targetPos, 0, m_targetCodeUnitSize);
    }
}
