/*
 * Converts a value chunk by chunk, writing each result directly behind the previous one in the
 * application's buffer. Convert first works out how many source bytes can fit, then loops: it
 * fetches a chunk from the adaptor, points m_chunkTarget at the free part of the buffer, converts,
 * and advances the source offset. m_sourceOffset and m_moreData survive between calls, so another
 * Convert continues where the last one stopped until Reset starts a new value. For a cut value the
 * reported length also counts what is still to come.
 */
#include "ODBC/DataProcessing/OutputDataAnsiBinaryStrategy.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IConnection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/DataProcessing/CellConverter.h"
#include "ODBC/ODBCDiagnostics/DiagManager.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ISqlToCConverter.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/drovo_wstring.h"

#include <algorithm>

namespace Drovo::ODBC
{
    namespace
    {
        bool IsStringTruncation(const Support::ConversionResult& in_result)
        {
            // The 01004 warning and the 22001 error of a cut string.
            return (Support::CONV_STRING_RIGHT_TRUNCATION == in_result.GetConversionState()) ||
                   (Support::CONV_STRING_RIGHT_TRUNCATION_ERROR == in_result.GetConversionState());
        }
    }

    // The hexadecimal factor is settled here from the C type and the source metadata: binary data
    // grows only when the target is a character type.
    OutputDataAnsiBinaryStrategy::OutputDataAnsiBinaryStrategy(VariableWidthCellConverter& in_converter,
                                                               std::int16_t in_cType, bool in_computeTotalLength)
        : OutputDataStrategy(in_converter, in_cType, in_computeTotalLength),
          m_chunkTarget(new Support::SqlCData(in_converter.GetConnection().GetSqlCTypeMetadataFactory(), in_cType)),
          m_hexExpansion(((SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType)) &&
                         in_converter.GetAdaptor().GetMetadata()->IsBinaryType())
    {
    }

    OutputDataAnsiBinaryStrategy::~OutputDataAnsiBinaryStrategy() = default;

    ConvertResult OutputDataAnsiBinaryStrategy::Convert(SQLLEN* out_length, SQLLEN* out_indicator)
    {
        const std::int64_t bufferLength = static_cast<std::int64_t>(TargetOctetLength(*m_target));
        const std::int16_t cType = m_target->GetCType();
        std::int64_t limit = bufferLength;
        std::int64_t expansion = 1;
        if (SQL_C_CHAR == cType)
        {
            // One byte is kept for the terminator and each source byte takes two characters: a
            // buffer of 21 allows (21 - 1) / 2 = 10 source bytes. An empty buffer gives 0 rather
            // than a negative limit.
            limit = (bufferLength > 0) ? (bufferLength - 1) / 2 : 0;
            expansion = m_hexExpansion ? 2 : 1;
        }
        else if (SQL_C_WCHAR == cType)
        {
            const std::int64_t unit =
                Support::EncodingInfo::GetNumBytesInCodeUnit(Support::drovo_wstring::GetDriverManagerEncoding());
            // The same calculation in code units: with 2-byte units a buffer of 42 allows (42 - 2)
            // / 4 = 10 source bytes, each growing to 4 bytes.
            limit = (bufferLength > unit) ? (bufferLength - unit) / (2 * unit) : 0;
            expansion = m_hexExpansion ? 2 * unit : 1;
        }
        // The lower bound of 1 keeps a zero or negative setting from producing requests that never
        // advance.
        const std::int64_t chunkSize =
            std::max<std::int32_t>(1, DSI::DSIDriverSingleton::GetMaximumRetrieveDataChunkSize());

        if (m_chunkTarget->GetCType() != cType)
        {
            m_chunkTarget->SetCType(cType);
        }
        m_chunkTarget->SetConvertedLength(0);
        m_chunkTarget->SetOffset(0);
        std::int64_t delivered = 0;
        std::int64_t consumed = 0;
        std::uint8_t* base = static_cast<std::uint8_t*>(m_target->GetDataAtOffset());
        // The body runs once even when limit is 0, so a NULL value is still looked for when the
        // buffer has no room.
        do
        {
            Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset, std::min(limit - consumed, chunkSize));
            if (chunk.IsNull())
            {
                return OnNullValue(out_indicator);
            }
            consumed += chunk.GetLength();
            const Support::SqlCTypeMetadata* targetMetadata = m_target->GetMetadata();
            const std::int64_t targetLength = targetMetadata->IsFixedLength()
                                                  ? static_cast<std::int64_t>(targetMetadata->GetFixedOctetLength())
                                                  : bufferLength;
            // The converter is reused across chunks and calls, and is made again only when the
            // target's length differs from the one it was made for.
            if (!m_chunkConverter || (targetLength != m_chunkConverterLength))
            {
                m_chunkConverter = m_converter.GetConnection().GetSqlConverterFactory()->CreateNewSqlToCConverter(
                    &chunk, m_target, &m_converter.GetDiagManager());
                m_chunkConverterLength = targetLength;
            }
            // Each chunk sees only the space that is left. For hexadecimal SQL_C_CHAR output with
            // a buffer of 21 and chunks of 4, 4 and 2 bytes, the space is 21, 13 and 5; the last
            // chunk needs 4 characters and the terminator.
            m_chunkTarget->SetBuffer(base + delivered);
            m_chunkTarget->GetMetadata()->SetOctetLength(bufferLength - delivered);
            m_chunkTarget->SetOffset(0);
            m_chunkTarget->SetNull(false);
            Support::AutoPtr<Support::ConversionResult> result = m_chunkConverter->Convert(chunk, *m_chunkTarget);
            const std::int64_t produced = static_cast<std::int64_t>(m_chunkTarget->GetConvertedLength());
            // The converted length counts target bytes while the offset counts source bytes, hence
            // the division: 20 hexadecimal characters advance it by 10.
            m_sourceOffset += static_cast<std::uint64_t>(produced / expansion);
            delivered += produced;
            m_moreData = m_adaptor.DataRemaining();
            if (result && IsStringTruncation(*result))
            {
                result->Check(&m_converter.GetDiagManager(), 0, 0, true);
            }
        } while (m_moreData && (consumed < limit));

        m_target->SetConvertedLength(static_cast<std::uint64_t>(delivered));
        if (nullptr != out_indicator)
        {
            *out_indicator = 0;
        }
        if (nullptr != out_length)
        {
            *out_length = delivered;
            if (m_moreData)
            {
                std::int64_t rest = m_adaptor.GetDataRemaining();
                std::int64_t read = 0;
                if ((SQL_NO_TOTAL == rest) && m_computeTotalLength)
                {
                    // Reads on only until the adaptor can tell how much is left. m_sourceOffset is
                    // not moved, so the next Convert still starts right behind the delivered data.
                    while (SQL_NO_TOTAL == m_adaptor.GetDataRemaining())
                    {
                        Support::SqlData& chunk = m_adaptor.GetData(m_sourceOffset + read, chunkSize);
                        DROVO_ASSERT(!chunk.IsNull());
                        read += chunk.GetLength();
                        // After an empty chunk the same request would be repeated without
                        // progress.
                        if (0 == chunk.GetLength())
                        {
                            break;
                        }
                    }
                    rest = m_adaptor.GetDataRemaining();
                }
                std::int64_t owed = 0;
                std::int64_t total = 0;
                // The total is delivered + (read + rest) * expansion. For 100 binary bytes and a
                // 21-byte SQL_C_CHAR buffer this is 20 + (0 + 90) * 2 = 200. An unknown rest or an
                // overflow at any step gives SQL_NO_TOTAL instead.
                if ((SQL_NO_TOTAL == rest) || __builtin_add_overflow(read, rest, &owed) ||
                    __builtin_mul_overflow(owed, expansion, &owed) || __builtin_add_overflow(delivered, owed, &total))
                {
                    *out_length = SQL_NO_TOTAL;
                }
                else
                {
                    *out_length = total;
                }
            }
        }
        DROVO_ASSERT(m_moreData || !m_adaptor.DataRemaining());
        return m_moreData ? CONVERT_TRUNCATED : CONVERT_DONE;
    }
}
