/*
 * Delivers character data in another encoding by passing source chunks through a stateful stream
 * converter. Convert gives the converter the application's buffer and then alternates between
 * draining pending output and feeding it the next chunk, until the buffer is full or the source
 * ends; a final conversion then finishes the value. Output that did not fit stays in the converter
 * and is written first by the next call. The total length of a cut value can only be found by
 * converting the rest, which CalculateLengthToEnd does into a scratch buffer.
 */
#include "ODBC/DataProcessing/OutputDataWStreamStrategy.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"

#include <algorithm>
#include <array>

namespace Drovo::ODBC
{
    namespace
    {
        // Size in bytes of a buffer on the stack whose content is discarded; only the produced
        // counts matter.
        constexpr std::size_t SCRATCH_SIZE = 8096;
    }

    // The initializer of m_streamConverter reads m_sourceEncoding, and members are initialized in
    // declaration order, so the class must declare m_sourceEncoding first.
    OutputDataWStreamStrategy::OutputDataWStreamStrategy(VariableWidthCellConverter& in_converter,
                                                         std::int16_t in_cType, Support::EncodingType in_targetEncoding,
                                                         bool in_computeTotalLength)
        : OutputDataStrategy(in_converter, in_cType, in_computeTotalLength),
          m_chunkSize(std::max<std::int32_t>(1, DSI::DSIDriverSingleton::GetMaximumRetrieveDataChunkSize())),
          m_sourceEncoding(in_converter.GetAdaptor().GetMetadata()->GetEncoding()), m_targetEncoding(in_targetEncoding),
          m_streamConverter(Support::Platform::GetPlatform()->GetWideStreamConverterFactory()->CreateConverter(
              m_sourceEncoding, in_targetEncoding, (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType)))
    {
    }

    OutputDataWStreamStrategy::~OutputDataWStreamStrategy() = default;

    void OutputDataWStreamStrategy::OnReset()
    {
        // The converter carries state from call to call, so it is reset along with the offsets
        // before another value starts.
        m_streamConverter->Reset();
    }

    ConvertResult OutputDataWStreamStrategy::Convert(SQLLEN* out_length, SQLLEN* out_indicator)
    {
        // Set on each call, because the target may have changed while the converter still holds
        // output from the previous call.
        m_streamConverter->SetTargetBuffer(m_target->GetDataAtOffset(),
                                           static_cast<std::int64_t>(TargetOctetLength(*m_target)));
        if (nullptr != out_indicator)
        {
            *out_indicator = 0;
        }
        for (;;)
        {
            if (m_streamConverter->HasPendingOutput())
            {
                // A result of -1 means that the buffer is not full and the converter needs more
                // source; any other result is the count written to a full buffer.
                const std::int32_t written = m_streamConverter->Convert(false);
                if (-1 != written)
                {
                    // The buffer is full.
                    if (!m_adaptor.DataRemaining() && !m_streamConverter->HasPendingOutput())
                    {
                        // The buffer was filled exactly by the end of the value, so this is
                        // completion and not truncation.
                        m_moreData = false;
                        if (nullptr != out_length)
                        {
                            *out_length = written;
                        }
                        return CONVERT_DONE;
                    }
                    if (nullptr != out_length)
                    {
                        *out_length = CalculateLengthToEnd(written);
                    }
                    return CONVERT_TRUNCATED;
                }
                continue;
            }
            // The source is only asked for more once the converter has nothing pending, so a chunk
            // is used up before the next one replaces it.
            if (!m_adaptor.DataRemaining())
            {
                break;
            }
            Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset, m_chunkSize);
            if (chunk.IsNull())
            {
                // This overwrites the 0 stored in the indicator above with SQL_NULL_DATA, or fails
                // if part of the value was already read.
                return OnNullValue(out_indicator);
            }
            m_sourceOffset += chunk.GetLength();
            m_streamConverter->SetSourceBuffer(chunk.GetBuffer(), chunk.GetLength());
        }
        // Passing true tells the converter that no more source follows, so that it can finish the
        // value.
        const std::int32_t written = m_streamConverter->Convert(true);
        if (m_streamConverter->HasPendingOutput())
        {
            // The final conversion filled the buffer: the rest waits for the next call.
            if (nullptr != out_length)
            {
                *out_length = CalculateLengthToEnd(written);
            }
            // m_moreData is still true here, and the next call enters the loop through its
            // pending-output branch.
            return CONVERT_TRUNCATED;
        }
        m_moreData = false;
        if (nullptr != out_length)
        {
            *out_length = written;
        }
        return CONVERT_DONE;
    }

    // Consumes the rest of the value: m_sourceOffset and the converter both move on, so the
    // undelivered part is gone for later calls. The limit from the driver bounds how much source
    // is requested, and reaching it with data remaining gives SQL_NO_TOTAL.
    SQLLEN OutputDataWStreamStrategy::CalculateLengthToEnd(std::int64_t in_written)
    {
        if (!m_computeTotalLength)
        {
            return SQL_NO_TOTAL;
        }
        std::int64_t allowance = DSI::DSIDriverSingleton::GetMaximumRetrieveDataForLength();
        std::int64_t total = in_written;
        std::array<std::uint8_t, SCRATCH_SIZE> scratch;
        const auto drain = [&](bool in_isLast) -> bool
        {
            // Converts what the stream holds into the scratch buffer; false on overflow.
            for (;;)
            {
                // The scratch buffer is refilled from its start in each round.
                m_streamConverter->SetTargetBuffer(scratch.data(), static_cast<std::int64_t>(scratch.size()));
                const std::int32_t produced = m_streamConverter->Convert(in_isLast);
                if (-1 == produced)
                {
                    return true;
                }
                if (__builtin_add_overflow(total, produced, &total))
                {
                    return false;
                }
                if (!m_streamConverter->HasPendingOutput())
                {
                    return true;
                }
            }
        };
        // The converter may still hold part of the current chunk, which has to be counted before
        // another chunk is set.
        if (!drain(false))
        {
            return SQL_NO_TOTAL;
        }
        while (m_adaptor.DataRemaining())
        {
            if (allowance <= 0)
            {
                return SQL_NO_TOTAL;
            }
            // The allowance counts requested source bytes, while total counts converted target
            // bytes.
            const std::int64_t asked = std::min<std::int64_t>(m_chunkSize, allowance);
            Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset, asked);
            if (chunk.IsNull())
            {
                // At least one chunk was read before this method runs, so a NULL now contradicts
                // the data already delivered.
                DROVO_THROW(ODBCInternalException(ODBCMessage::InvalidSrcData));
            }
            allowance -= asked;
            m_sourceOffset += chunk.GetLength();
            m_streamConverter->SetSourceBuffer(chunk.GetBuffer(), chunk.GetLength());
            if (!drain(false))
            {
                return SQL_NO_TOTAL;
            }
        }
        // Counts what the converter only releases once it knows that the source has ended.
        if (!drain(true))
        {
            return SQL_NO_TOTAL;
        }
        return static_cast<SQLLEN>(total);
    }
}
