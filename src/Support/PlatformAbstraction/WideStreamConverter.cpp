#include "Support/PlatformAbstraction/WideStreamConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <unicode/ucnv.h>

#include "Support/Drovo.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/ConverterSupport.h"
#include "Support/PlatformAbstraction/ICUUtils.h"

namespace Drovo::Support
{
    namespace
    {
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

        [[noreturn]] void ThrowInvalidNumCodePt()
        {
            DROVO_THROW(MakeError(SupportMessage::InvalidNumCodePtInBuffer));
        }
    }

    WideStreamConverter::WideStreamConverter(EncodingType in_sourceEnc, EncodingType in_targetEnc, bool in_nulTerminate)
        : AbstractWideStreamConverter(in_sourceEnc, in_targetEnc, in_nulTerminate), m_sourceConverter(nullptr),
          m_targetConverter(nullptr), m_pivot(), m_pivotRead(m_pivot), m_pivotEnd(m_pivot), m_targetPartialBuffer(),
          m_partialCount(0)
    {
        DROVO_ASSERT(sizeof(m_targetPartialBuffer) >= m_maxBytesInTargetCodePoint);
        m_sourceConverter = ConverterSupport::OpenConverter(in_sourceEnc);
        try
        {
            m_targetConverter = ConverterSupport::OpenConverter(in_targetEnc);
        }
        catch (...)
        {
            ucnv_close(m_sourceConverter);
            throw;
        }
    }

    WideStreamConverter::~WideStreamConverter()
    {
        ucnv_close(m_targetConverter);
        ucnv_close(m_sourceConverter);
    }

    void WideStreamConverter::Reset()
    {
        AbstractWideStreamConverter::Reset();
        m_partialCount = 0;
        m_pivotRead = m_pivotEnd = m_pivot;
        // Both converters may hold part of a character of the abandoned value (a source character
        // cut at a chunk end is held even when the chunk counts as used up), so both start clean.
        ucnv_reset(m_targetConverter);
        ucnv_reset(m_sourceConverter);
    }

    void WideStreamConverter::CheckStatus(int in_status)
    {
        const UErrorCode status = static_cast<UErrorCode>(in_status);
        if (U_ZERO_ERROR == status || U_BUFFER_OVERFLOW_ERROR == status)
        {
            return;
        }
        if (U_INVALID_CHAR_FOUND == status || U_TRUNCATED_CHAR_FOUND == status || U_ILLEGAL_CHAR_FOUND == status)
        {
            // ICU's names and the hex dump are ASCII, taken as UTF-8: never through a converter.
            DROVO_THROW(MakeErrorWith(SupportMessage::ICUEncodingError, static_cast<std::int64_t>(status),
                                      drovo_wstring::CreateFromUTF8(u_errorName(status)),
                                      drovo_wstring::CreateFromUTF8(ICUUtils::GetEncoding(m_sourceEnc)),
                                      drovo_wstring::CreateFromUTF8(ICUUtils::GetEncoding(m_targetEnc)),
                                      drovo_wstring::CreateFromUTF8(
                                          ToHex(m_sourceStart, std::min<std::int64_t>(2, m_sourceLength)))));
        }
        ConverterSupport::ThrowConvError(status);
    }

    void WideStreamConverter::FillPivot()
    {
        UChar* pivotTarget = m_pivot;
        const char* source = reinterpret_cast<const char*>(m_sourcePos);
        const char* sourceEnd = reinterpret_cast<const char*>(m_sourceStart + m_sourceLength);
        UErrorCode status = U_ZERO_ERROR;
        ucnv_toUnicode(m_sourceConverter, &pivotTarget, m_pivot + PIVOT_UNITS, &source, sourceEnd, nullptr,
                       m_isLastSource, &status);
        m_sourcePos = reinterpret_cast<const std::uint8_t*>(source);
        m_pivotRead = m_pivot;
        m_pivotEnd = pivotTarget;
        m_pendingOutput = true;
        if (U_ZERO_ERROR == status)
        {
            m_finishedSource = true;
        }
        else if (U_BUFFER_OVERFLOW_ERROR != status)
        {
            CheckStatus(status);
        }
    }

    int WideStreamConverter::ConvertPivot(std::uint8_t* in_limit, const UChar* in_pivotLimit, bool in_flush)
    {
        char* target = reinterpret_cast<char*>(m_targetPos);
        const UChar* pivot = m_pivotRead;
        UErrorCode status = U_ZERO_ERROR;
        ucnv_fromUnicode(m_targetConverter, &target, reinterpret_cast<char*>(in_limit), &pivot, in_pivotLimit, nullptr,
                         in_flush, &status);
        m_bytesWritten += reinterpret_cast<std::uint8_t*>(target) - m_targetPos;
        m_targetPos = reinterpret_cast<std::uint8_t*>(target);
        m_pivotRead = const_cast<UChar*>(pivot);
        return status;
    }

    WideStreamConverter::DrainResult WideStreamConverter::DrainPivot(std::uint8_t* in_limit)
    {
        for (;;)
        {
            // Only the call that sees the very end of the value may flush: flushing earlier would
            // end a surrogate pair that the pivot cut in two.
            const bool flush = m_isLastSource && m_finishedSource;
            const int status = ConvertPivot(in_limit, m_pivotEnd, flush);
            if (U_BUFFER_OVERFLOW_ERROR == status)
            {
                return DrainResult::TARGET_FULL;
            }
            CheckStatus(status);
            if (m_finishedSource)
            {
                return DrainResult::DONE;
            }
            FillPivot();
        }
    }

    void WideStreamConverter::HoldBack(std::uint8_t* in_from)
    {
        const std::int64_t count = m_targetPos - in_from;
        if (count > m_maxBytesInTargetCodePoint)
        {
            ThrowInvalidNumCodePt();
        }
        std::memcpy(m_targetPartialBuffer, in_from, static_cast<std::size_t>(count));
        std::memset(in_from, 0, static_cast<std::size_t>(count));
        m_partialCount = static_cast<std::uint8_t>(count);
        m_bytesWritten -= count;
        m_targetPos = in_from;
        m_targetFull = true;
        m_pendingOutput = true;
    }

    void WideStreamConverter::DoConvert()
    {
        if (DrainResult::TARGET_FULL == DrainPivot(m_targetStart + m_targetLength))
        {
            // ICU wrote what fit of a cut character and keeps the rest for the next buffer.
            m_targetFull = true;
            m_pendingOutput = true;
            return;
        }
        m_pendingOutput = false;
        m_targetFull = (0 == TargetRemaining());
    }

    void WideStreamConverter::DoConvertWithNul()
    {
        if (TargetRemaining() < m_targetCodeUnitSize)
        {
            m_targetFull = true;
            m_pendingOutput = true;
            return;
        }
        std::uint8_t* const limit = m_targetStart + m_targetLength - m_targetCodeUnitSize;

        if (0 < m_partialCount)
        {
            // The leading bytes of the character the previous buffer could not finish, then the rest
            // that ICU kept back; the whole character or nothing.
            if (limit - m_targetPos < m_partialCount)
            {
                m_targetFull = true;
                m_pendingOutput = true;
                return;
            }
            std::uint8_t* const stepStart = m_targetPos;
            std::memcpy(m_targetPos, m_targetPartialBuffer, m_partialCount);
            m_targetPos += m_partialCount;
            m_bytesWritten += m_partialCount;
            m_partialCount = 0;
            const int status = ConvertPivot(limit, m_pivotRead, false);
            if (U_BUFFER_OVERFLOW_ERROR == status)
            {
                HoldBack(stepStart);
                return;
            }
            CheckStatus(status);
        }

        // Bulk: leave room for one maximal character and the terminator.
        if (limit - m_targetPos > m_maxBytesInTargetCodePoint)
        {
            if (DrainResult::DONE == DrainPivot(limit - m_maxBytesInTargetCodePoint))
            {
                m_pendingOutput = false;
                m_targetFull = false;
                WriteTerminator();
                return;
            }
        }

        // Careful: first what ICU kept back, then one UTF-16 unit at a time, so that a character
        // that does not fit before the terminator is taken back whole.
        {
            std::uint8_t* const before = m_targetPos;
            const int status = ConvertPivot(limit, m_pivotRead, false);
            if (U_BUFFER_OVERFLOW_ERROR == status)
            {
                HoldBack(before);
                WriteTerminator();
                return;
            }
            CheckStatus(status);
        }
        for (;;)
        {
            if (m_pivotRead == m_pivotEnd && !m_finishedSource)
            {
                FillPivot();
            }
            const bool inputLeft = m_pivotRead != m_pivotEnd;
            if (!inputLeft && !m_isLastSource)
            {
                // This chunk is done; ICU may hold the start of a character for the next one.
                m_pendingOutput = false;
                m_targetFull = (m_targetPos == limit);
                break;
            }
            if (inputLeft && m_targetPos == limit)
            {
                m_targetFull = true;
                m_pendingOutput = true;
                break;
            }
            std::uint8_t* const before = m_targetPos;
            const UChar* pivotLimit = inputLeft ? m_pivotRead + 1 : m_pivotRead;
            const bool flush = m_isLastSource && m_finishedSource && pivotLimit == m_pivotEnd;
            const int status = ConvertPivot(limit, pivotLimit, flush);
            if (U_BUFFER_OVERFLOW_ERROR == status)
            {
                HoldBack(before);
                break;
            }
            CheckStatus(status);
            if (!inputLeft)
            {
                // The flushing call after the last unit: the value is complete.
                m_pendingOutput = false;
                m_targetFull = (m_targetPos == limit);
                break;
            }
        }
        WriteTerminator();
    }
}
