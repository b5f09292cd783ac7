#pragma once
// The buffer bookkeeping shared by the stream converters; subclasses supply DoConvert (no
// terminator) and DoConvertWithNul (one zero code unit after the data, never after part of a
// character in the converting implementations).

#include <atomic>
#include <cstdint>

#include "Support/PlatformAbstraction/IWideStreamConverter.h"

namespace Drovo::Support
{
    class AbstractWideStreamConverter : public IWideStreamConverter
    {
    public:
        void SetSourceBuffer(const void* in_buffer, std::int64_t in_length) override;
        void SetTargetBuffer(void* in_buffer, std::int64_t in_length) override;
        bool IsConvertingBetween(EncodingType in_sourceEnc, EncodingType in_targetEnc) override;
        std::int32_t Convert(bool in_isLastSource) override;
        bool HasPendingOutput() override;
        void Reset() override;

        // Whether the current target buffer can take no more.
        bool IsTargetFull() const { return m_targetFull; }

    protected:
        AbstractWideStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate);

        virtual void DoConvert() = 0;
        virtual void DoConvertWithNul() = 0;

        // Writes one zero code unit at the target position (not counted, position not moved).
        void WriteTerminator();
        std::int64_t TargetRemaining() const { return m_targetLength - (m_targetPos - m_targetStart); }
        std::int64_t SourceRemaining() const { return m_sourceLength - (m_sourcePos - m_sourceStart); }

        EncodingType m_sourceEnc;
        EncodingType m_targetEnc;
        bool m_nulTerminate;
        bool m_finishedSource;
        bool m_targetFull;
        bool m_pendingOutput;
        const std::uint8_t* m_sourceStart;
        const std::uint8_t* m_sourcePos;
        std::int64_t m_sourceLength;
        std::uint8_t* m_targetStart;
        std::uint8_t* m_targetPos;
        std::int64_t m_targetLength;
        std::int64_t m_bytesWritten;
        std::uint8_t m_targetCodeUnitSize;
        std::uint8_t m_maxBytesInTargetCodePoint;
        bool m_isLastSource;
    };
}
