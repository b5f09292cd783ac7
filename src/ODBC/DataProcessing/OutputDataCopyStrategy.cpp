/*
 * Copies character data unchanged into the application's buffer, and holds the null and
 * buffer-length helpers and the base-class code that other strategies share. Convert delivers the
 * leftover of the previous chunk first, then fetches new chunks until the buffer is full or the
 * source ends, and terminates the text. Three values carry the position between calls:
 * m_sourceOffset counts bytes fetched, m_leftover counts fetched bytes not yet delivered, and
 * m_sourceHasMore tells whether the adaptor has more. m_moreData is derived from the last two and
 * decides between CONVERT_TRUNCATED and CONVERT_DONE.
 */
#include "ODBC/DataProcessing/OutputDataCopyStrategy.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/ILogger.h"
#include "Support/NarrowingCast.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/drovo_wstring.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>

namespace Drovo::ODBC
{
    namespace
    {
        bool AddWithoutOverflow(std::int64_t in_a, std::int64_t in_b, std::int64_t& out_sum)
        {
            // The builtin returns true on overflow, hence the negation.
            return !__builtin_add_overflow(in_a, in_b, &out_sum);
        }
    }

    ConvertResult SetNullIndicator(SQLLEN* out_indicator)
    {
        if (nullptr == out_indicator)
        {
            return CONVERT_NULL_WITHOUT_INDICATOR;
        }
        *out_indicator = SQL_NULL_DATA;
        return CONVERT_DONE;
    }

    std::uint64_t TargetOctetLength(const Support::SqlCData& in_target)
    {
        const std::int64_t length = in_target.GetMetadata()->GetOctetLength();
        // Without this clamp a negative length would turn into a huge unsigned size in the cast.
        return (length < 0) ? 0 : static_cast<std::uint64_t>(length);
    }

    OutputDataStrategy::OutputDataStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType,
                                           bool in_computeTotalLength)
        : m_converter(in_converter), m_adaptor(in_converter.GetAdaptor()), m_cType(in_cType),
          m_computeTotalLength(in_computeTotalLength)
    {
    }

    ConvertResult OutputDataStrategy::OnNullValue(SQLLEN* out_indicator)
    {
        // NULL is a property of the whole value, so it can only be reported before any byte has
        // been read.
        if (m_sourceOffset > 0)
        {
            Support::Impl::Tr4ce(__func__, __FILE__, __LINE__, "DSII returned NULL data _after_ initial retrieval.");
            DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidSrcData));
        }
        m_target->SetNull(true);
        const ConvertResult result = SetNullIndicator(out_indicator);
        // Without an indicator m_moreData stays true, so the value does not count as delivered.
        if (CONVERT_NULL_WITHOUT_INDICATOR != result)
        {
            m_moreData = false;
        }
        return result;
    }

    template <std::size_t N>
    OutputDataCopyStrategy<N>::OutputDataCopyStrategy(VariableWidthCellConverter& in_converter, std::int16_t in_cType,
                                                      bool in_computeTotalLength)
        : OutputDataStrategy(in_converter, in_cType, in_computeTotalLength)
    {
    }

    template <std::size_t N>
    ConvertResult OutputDataCopyStrategy<N>::OnNull(SQLLEN* out_indicator)
    {
        const ConvertResult result = OnNullValue(out_indicator);
        // Keeps the two flags in step: once the NULL has been reported there is nothing left to
        // fetch, but if it could not be reported the source stays open.
        if (!m_moreData)
        {
            m_sourceHasMore = false;
        }
        return result;
    }

    template <std::size_t N>
    ConvertResult OutputDataCopyStrategy<N>::Convert(SQLLEN* out_length, SQLLEN* out_indicator)
    {
        // Rounds down to whole code units so that no unit is split: with N = 2 a buffer of 11
        // counts as 10, of which 8 remain for data after the terminator is set aside.
        std::uint64_t room = (TargetOctetLength(*m_target) / N) * N;
        std::uint8_t* dest = static_cast<std::uint8_t*>(m_target->GetDataAtOffset());
        if (room > N)
        {
            room -= N;
            std::uint64_t written = 0;
            // The leftover is the tail of the adaptor's current chunk, so it starts at length -
            // m_leftover. With a chunk of 16 and 6 bytes left, copying begins at byte 10; if only
            // 4 fit, 2 are left and the next call begins at byte 14.
            if (m_leftover > 0)
            {
                Support::SqlData& chunk = m_adaptor.GetCurrentData();
                const std::uint64_t count = std::min<std::uint64_t>(room, m_leftover);
                std::memcpy(dest,
                            static_cast<const std::uint8_t*>(chunk.GetBuffer()) + (chunk.GetLength() - m_leftover),
                            count);
                m_leftover -= static_cast<std::uint32_t>(count);
                room -= count;
                written += count;
                m_moreData = m_sourceHasMore || (m_leftover > 0);
            }
            // Room can only be left here once the leftover is used up, so fetching a new chunk
            // loses no undelivered bytes.
            while ((room > 0) && m_sourceHasMore)
            {
                // At least 16 bytes are requested even for a smaller room, which spares tiny
                // retrievals; the surplus becomes leftover.
                const std::int64_t asked = static_cast<std::int64_t>(std::max<std::uint64_t>(room, 16));
                Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset, asked);
                if (chunk.IsNull())
                {
                    return OnNull(out_indicator);
                }
                const std::uint64_t length = chunk.GetLength();
                m_sourceOffset += length;
                m_sourceHasMore = m_adaptor.DataRemaining();
                // An empty chunk with more data announced would keep this loop running forever.
                if (m_sourceHasMore && (0 == length))
                {
                    Support::Impl::Tr4ce(__func__, __FILE__, __LINE__,
                                         "DSII returned no data, and claimed there was more. MaxSize=%lld",
                                         static_cast<long long>(asked));
                    DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidSrcData));
                }
                std::uint64_t count = length;
                // With room for 10 bytes and a chunk of 16, 10 are copied and 6 stay behind for
                // the next call.
                if (length > room)
                {
                    m_leftover = DROVO_NARROWING_CAST(std::uint32_t, length - room);
                    count = room;
                }
                m_moreData = m_sourceHasMore || (m_leftover > 0);
                std::memcpy(dest + written, chunk.GetBuffer(), count);
                written += count;
                room -= count;
            }
            if (!m_sourceHasMore && (0 == m_leftover))
            {
                m_moreData = false;
            }
            // The space for these N bytes was taken off room at the start, so the terminator fits
            // even when the data fills the rest. It is not part of the reported length.
            std::memset(dest + written, 0, N);
            m_target->SetConvertedLength(written);
            SetLengthAndIndicator(out_length, out_indicator, written);
            return m_moreData ? CONVERT_TRUNCATED : CONVERT_DONE;
        }

        // No room for data: learn whether the value is NULL and how long it is.
        if (0 == m_sourceOffset)
        {
            // Only the first call probes the source. The bytes it gets are kept as leftover, so a
            // later call with a real buffer delivers them first, and repeated length queries on a
            // non-empty value do not fetch again.
            Support::SqlData& chunk = m_adaptor.GetData(0, static_cast<std::int64_t>(N));
            m_sourceHasMore = m_adaptor.DataRemaining();
            if (chunk.IsNull())
            {
                return OnNull(out_indicator);
            }
            if (chunk.GetLength() > 0)
            {
                m_leftover = chunk.GetLength();
                m_sourceOffset = chunk.GetLength();
            }
        }
        m_moreData = (m_leftover > 0) || m_sourceHasMore;
        // With exactly one code unit of space an empty string is written; a smaller buffer is left
        // untouched.
        if ((room == N) && (nullptr != dest))
        {
            std::memset(dest, 0, N);
        }
        SetLengthAndIndicator(out_length, out_indicator, 0);
        // An empty value fits even a buffer without room: nothing was cut.
        return m_moreData ? CONVERT_TRUNCATED : CONVERT_DONE;
    }

    template <std::size_t N>
    void OutputDataCopyStrategy<N>::SetLengthAndIndicator(SQLLEN* out_length, SQLLEN* out_indicator,
                                                          std::uint64_t in_written)
    {
        if (nullptr != out_indicator)
        {
            *out_indicator = 0;
        }
        if (nullptr == out_length)
        {
            // Nobody asks for the length, so the read-ahead below is spared.
            return;
        }
        *out_length = static_cast<SQLLEN>(in_written);
        if (!m_moreData)
        {
            return;
        }
        std::int64_t total = 0;
        // The length covers what this call wrote and everything after it. For 100 bytes, N = 1 and
        // a buffer of 11, the first call writes 10, keeps 6 of a 16-byte chunk and has 84
        // remaining: 10 + 6 + 84 = 100. A second such call reports 90.
        if (!AddWithoutOverflow(static_cast<std::int64_t>(in_written), m_leftover, total))
        {
            *out_length = SQL_NO_TOTAL;
            return;
        }
        // A negative count means that the adaptor does not know the remaining length.
        if (m_adaptor.GetDataRemaining() >= 0)
        {
            std::int64_t sum = 0;
            *out_length = AddWithoutOverflow(total, m_adaptor.GetDataRemaining(), sum) ? sum : SQL_NO_TOTAL;
            return;
        }
        // Reading ahead moves m_sourceOffset past bytes that were never delivered, so the value
        // cannot be continued by another Convert afterwards; only Reset makes the strategy usable
        // again.
        if (m_computeTotalLength)
        {
            std::int64_t allowance = DSI::DSIDriverSingleton::GetMaximumRetrieveDataForLength();
            const std::int64_t chunkSize =
                std::max<std::int32_t>(1, DSI::DSIDriverSingleton::GetMaximumRetrieveDataChunkSize());
            while (allowance > 0)
            {
                // An allowance of 100 with a chunk size of 40 leads to requests of 40, 40 and 20
                // bytes.
                const std::int64_t asked = std::min(allowance, chunkSize);
                Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset, asked);
                DROVO_ASSERT(!chunk.IsNull() && (static_cast<std::int64_t>(chunk.GetLength()) <= asked));
                m_sourceOffset += chunk.GetLength();
                // The requested size is charged, not the received one, so short chunks cannot
                // prolong the loop.
                allowance -= asked;
                if (!AddWithoutOverflow(total, chunk.GetLength(), total))
                {
                    break;
                }
                if (m_adaptor.GetDataRemaining() >= 0)
                {
                    std::int64_t sum = 0;
                    *out_length = AddWithoutOverflow(total, m_adaptor.GetDataRemaining(), sum) ? sum : SQL_NO_TOTAL;
                    return;
                }
                // No progress and still no known length: give up and report SQL_NO_TOTAL.
                if (0 == chunk.GetLength())
                {
                    break;
                }
            }
        }
        *out_length = SQL_NO_TOTAL;
    }

    // The member definitions live in this source file, so each usable N must be instantiated here.
    // A further size also needs a case in the factory below.
    template class OutputDataCopyStrategy<1>;
    template class OutputDataCopyStrategy<2>;
    template class OutputDataCopyStrategy<4>;

    std::unique_ptr<OutputDataStrategy> CreateNewOutputDataCopyStrategy(VariableWidthCellConverter& in_converter,
                                                                        std::int16_t in_cType,
                                                                        bool in_computeTotalLength)
    {
        // Only SQL_C_WCHAR depends on the driver manager's encoding; other C types are copied byte
        // by byte.
        const std::uint8_t codeUnit =
            (SQL_C_WCHAR == in_cType)
                ? Support::EncodingInfo::GetNumBytesInCodeUnit(Support::drovo_wstring::GetDriverManagerEncoding())
                : 1;
        switch (codeUnit)
        {
            case 1:
                return std::make_unique<OutputDataCopyStrategy<1>>(in_converter, in_cType, in_computeTotalLength);
            case 2:
                return std::make_unique<OutputDataCopyStrategy<2>>(in_converter, in_cType, in_computeTotalLength);
            case 4:
                return std::make_unique<OutputDataCopyStrategy<4>>(in_converter, in_cType, in_computeTotalLength);
            default:
                DROVO_THROW(ODBCInternalException(ODBCMessage::UnsupportedCodeUnitSize,
                                                  {Support::drovo_wstring(std::to_string(codeUnit))}));
        }
    }
}
