/*
 * Converts parameter values that arrive in one or more chunks to the type of their target and
 * hands the result to a sink. OnNewPushedParam finishes the previous value and opens the next, and
 * ChooseKind picks the route: copied through, decoded from hexadecimal text, transcoded, or
 * converted in one step. PutData steers each chunk by the phase START, HAS_DATA or DONE. The
 * streamed routes meet in Emit, which checks the size limit before the sink sees a piece. Finish
 * must follow the last chunk, because half a hexadecimal pair or converted text may still be held
 * back.
 */
#include "ODBC/QueryManager/PushedParamConverter.h"

#include "DSI/Core/DSIDriverSingleton.h"
#include "DSI/Interfaces/IConnection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptor.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamDescriptor.h"
#include "ODBC/Descriptor/ImplParamDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamSource.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/Exceptions/ErrorException.h"
#include "Support/Exceptions/SupportMessages.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/PlatformAbstraction/IWideStreamConverter.h"
#include "Support/PlatformAbstraction/Platform.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlCDataPool.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace Drovo::ODBC
{
    using Support::EncodingInfo;

    namespace
    {
        // The transcoder's output buffer: large enough for few calls, small enough to keep.
        constexpr std::uint64_t MAX_TRANSCODE_BUFFER = 64 * 1024;

        // A connection without conversion rules of its own falls back to the process-wide ones.
        const Support::TypeConversionInfo& ConversionsOf(DSI::IConnection& in_connection)
        {
            const Support::TypeConversionInfo* info = in_connection.GetTypeConversionInfo();
            return (nullptr == info) ? Support::TypeConversionInfo::GetProcessWideInstance() : *info;
        }

        bool IsCharacterCType(SQLSMALLINT in_cType)
        {
            return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType);
        }

        // The characters that start in UTF-8 bytes: every byte but a continuation byte, so a
        // character cut between two pieces counts once.
        std::uint64_t CountUtf8Characters(const void* in_data, std::uint64_t in_length)
        {
            const auto* bytes = static_cast<const unsigned char*>(in_data);
            // Continuation bytes have the form 10xxxxxx. E2 82 AC therefore counts as 1, and still
            // does when E2 ends one piece (1) and 82 AC begins the next (0).
            return static_cast<std::uint64_t>(
                std::count_if(bytes, bytes + in_length, [](unsigned char in_byte) { return 0x80 != (in_byte & 0xC0); }));
        }

        // Whether one code unit of in_size bytes is a space: its byte at either end (little- or
        // big-endian), zeros elsewhere.
        bool IsSpaceCodeUnit(const unsigned char* in_unit, std::uint64_t in_size)
        {
            // For two-byte units 20 00 and 00 20 both pass, while 20 20 fails on its second byte.
            // In a one-byte unit both ends are index 0.
            const std::uint64_t at = (' ' == in_unit[0]) ? 0 : in_size - 1;
            for (std::uint64_t i = 0; i < in_size; ++i)
            {
                if (in_unit[i] != ((at == i) ? ' ' : 0))
                {
                    return false;
                }
            }
            return true;
        }
    }

    // The per-parameter slots start empty and are filled on first use by CDataFor and TargetFor.
    // The descriptors are taken from the statement once, here.
    PushedParamConverter::PushedParamConverter(Statement& in_statement, SQLUSMALLINT in_paramCount)
        : m_statement(in_statement), m_apd(*in_statement.GetAPD()), m_ipd(*in_statement.GetIPD()),
          m_converter(in_statement), m_cData(in_paramCount), m_targets(in_paramCount)
    {
        m_converter.ResizeCache(in_paramCount);
        const std::int32_t chunk = DSI::DSIDriverSingleton::GetMaximumPushParamDataChunkSize();
        // A driver limit of zero or less counts as not set.
        m_chunkSize = (chunk > 0) ? static_cast<std::uint64_t>(chunk) : MAX_TRANSCODE_BUFFER;
    }

    // Returns the borrowed C data objects to the connection's pool, so the statement and its
    // connection must still exist at this point.
    PushedParamConverter::~PushedParamConverter()
    {
        Support::SqlCDataPool* pool = m_statement.GetDSIConnection().GetSqlCDataPool();
        for (Support::AutoPtr<Support::SqlCData>& data : m_cData)
        {
            if (!data.IsNull() && (nullptr != pool))
            {
                pool->Release(data);
            }
        }
    }

    // Raises the error under the current coordinate, so m_coordinate must already name the value
    // at fault.
    void PushedParamConverter::Throw(ODBCMessage in_message) const
    {
        DROVO_THROW(MakeError(in_message, {}, static_cast<std::int64_t>(m_coordinate.m_applicationRow),
                              m_coordinate.m_parameter));
    }

    // Starts a value and takes ownership of its sink. The order matters: the old value is finished
    // while its coordinate, sink and route are still in place, and only then is the state
    // replaced.
    void PushedParamConverter::OnNewPushedParam(const Coordinate& in_coordinate,
                                                std::unique_ptr<PushedValueSink> in_sink)
    {
        Finish();
        // Has to be compared before m_coordinate is overwritten. m_active rules out a match before
        // the first value.
        const bool sameParameter = m_active && (m_coordinate.m_parameter == in_coordinate.m_parameter);
        m_coordinate = in_coordinate;
        m_sink = std::move(in_sink);
        m_phase = START;
        m_totalBytes = 0;
        m_active = true;

        AppDescriptorRecord& record = *m_apd.GetOrCreateRecord(m_coordinate.m_parameter);
        // The bind offset is read through the application's pointer for each value; without a
        // pointer it is 0.
        const SQLLEN* offset = m_apd.GetHeader().m_bindOffsetPtr;
        record.SetOffset(m_apd.GetHeader().m_bindType, (nullptr == offset) ? 0 : *offset,
                         static_cast<SQLULEN>(m_coordinate.m_applicationRow));
        if (!sameParameter)
        {
            // Every set of one parameter travels the same way.
            ChooseKind();
        }
        if (STREAMING_STRING == m_kind)
        {
            // One transcoder serves many values, so the state left by the last one is dropped and
            // the output buffer is attached again as empty.
            m_transcoder->Reset();
            m_transcoder->SetTargetBuffer(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()));
        }
    }

    // Settles what stays the same for all sets of a parameter: the route, both encodings and the
    // size limit. It throws if the C type cannot be converted to the SQL type at all. PutData and
    // PutChunk rely on m_kind from here.
    void PushedParamConverter::ChooseKind()
    {
        const SQLUSMALLINT parameter = m_coordinate.m_parameter;
        AppDescriptorRecord& record = *m_apd.GetOrCreateRecord(parameter);
        const Support::SqlTypeMetadata& target = m_ipd.GetRecordOrDefault(parameter)->GetMetadata();
        const Support::TypeConversionInfo& conversions = ConversionsOf(m_statement.GetDSIConnection());
        SQLSMALLINT cType = record.GetConciseType();
        if (!conversions.CanConvertCToSql(cType, target.GetSqlType()))
        {
            Throw(ODBCMessage::DataConvNotSupported);
        }
        // The route depends on the actual C type, so the default is resolved from the target type
        // first.
        if (SQL_C_DEFAULT == cType)
        {
            cType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
                conversions.GetCDefaultType(target.GetZIVType()));
        }
        const bool isCharacterTarget = target.IsAnyCharacterType();
        const bool isBinaryTarget = target.IsBinaryType();
        m_sourceEncoding = record.GetMetadata().GetEncoding();
        m_targetEncoding = target.GetEncoding();
        if ((SQL_C_BINARY == cType) && (isCharacterTarget || isBinaryTarget))
        {
            m_kind = PASS_THROUGH;
            // SQL_NTS on binary data counts bytes up to the first zero byte.
            m_sourceEncoding = Support::ENC_US_ASCII;
        }
        else if (IsCharacterCType(cType) && isCharacterTarget &&
                 ((m_sourceEncoding == m_targetEncoding) ||
                  ((Support::ENC_US_ASCII == m_sourceEncoding) && EncodingInfo::IsAsciiCompatible(m_targetEncoding))))
        {
            // ASCII bytes mean the same in an ASCII-compatible encoding, so such text needs no
            // transcoding, just like text already in the target's encoding.
            m_kind = PASS_THROUGH;
        }
        else if (IsCharacterCType(cType) && isBinaryTarget)
        {
            // Character data for a binary target is hexadecimal text, which can be decoded pair by
            // pair as it arrives.
            m_kind = STREAMING;
        }
        else if (IsCharacterCType(cType) && isCharacterTarget)
        {
            m_kind = STREAMING_STRING;
            Support::IWideStreamConverterFactory* factory =
                Support::Platform::GetPlatform()->GetWideStreamConverterFactory();
            // A transcoder for the same pair of encodings is kept; only another pair needs a new
            // one.
            if (m_transcoder.IsNull() || !m_transcoder->IsConvertingBetween(m_sourceEncoding, m_targetEncoding))
            {
                m_transcoder = factory->CreateConverter(m_sourceEncoding, m_targetEncoding, false);
            }
            const std::uint64_t unit = EncodingInfo::GetNumBytesInCodeUnit(m_targetEncoding);
            // Rounded down to whole code units, but never below one full character, or the
            // transcoder could make no progress. With two-byte units a chunk size of 1001 gives
            // 1000; a chunk size of 1 gives 0 and is raised to the longest character.
            const std::uint64_t size = std::max<std::uint64_t>(
                std::min(m_chunkSize, MAX_TRANSCODE_BUFFER) / unit * unit,
                static_cast<std::uint64_t>(EncodingInfo::GetMaxBytesPerChar(m_targetEncoding)));
            m_buffer.resize(size);
        }
        else if (isCharacterTarget || isBinaryTarget)
        {
            m_kind = SINGLE_SHOT_TO_CHAR_OR_BINARY;
        }
        else
        {
            m_kind = SINGLE_SHOT;
        }
        // Zero means no limit: Emit and PutSingleShot then skip their length checks.
        m_maxBytes = 0;
        if (isCharacterTarget || isBinaryTarget)
        {
            m_maxBytes = target.GetLengthOrIntervalPrecision();
            if (target.IsWideCharacterType())
            {
                // A wide column's size counts code units: size 10 with two-byte units allows 20
                // bytes.
                m_maxBytes *= EncodingInfo::GetNumBytesInCodeUnit(m_targetEncoding);
            }
        }
        // A UTF-8 column's size counts characters, which take up to four bytes each.
        m_countsCharacters = isCharacterTarget && !target.IsWideCharacterType() && (Support::ENC_UTF8 == m_targetEncoding);
    }

    // Takes the next chunk of the value opened by OnNewPushedParam. The length is checked and
    // normalized first, so that the code below meets only a byte count, SQL_NTS, SQL_NULL_DATA or
    // SQL_DEFAULT_PARAM. One-step routes accept a single call, streamed ones accept more until the
    // value is DONE.
    void PushedParamConverter::PutData(const void* in_data, SQLLEN in_length)
    {
        DROVO_ASSERT(m_active);
        SQLLEN length = in_length;
        if (nullptr == in_data)
        {
            if ((0 != length) && (SQL_NULL_DATA != length) && (SQL_DEFAULT_PARAM != length))
            {
                ParamValueConverter::ThrowInvalidUseOfNullPointerException(m_coordinate.m_applicationRow,
                                                                           m_coordinate.m_parameter);
            }
            if (0 == length)
            {
                // A null pointer with length 0 is taken as NULL, not as an empty value. An empty
                // value needs a non-null pointer.
                length = SQL_NULL_DATA;
            }
        }
        else if ((length < 0) && (SQL_NTS != length) && (SQL_NULL_DATA != length) && (SQL_DEFAULT_PARAM != length))
        {
            Throw(ODBCMessage::InvalidStrOrBuffLen);
        }
        const bool isNullOrDefault = (SQL_NULL_DATA == length) || (SQL_DEFAULT_PARAM == length);

        if ((SINGLE_SHOT == m_kind) || (SINGLE_SHOT_TO_CHAR_OR_BINARY == m_kind))
        {
            // Numbers, dates and the like cannot be put together from pieces, so a second chunk is
            // an error.
            if (START != m_phase)
            {
                Throw(ODBCMessage::SendNonCharBinaryConcatData);
            }
            PutSingleShot(in_data, length);
            m_phase = DONE;
            return;
        }
        switch (m_phase)
        {
            case START:
                if (SQL_DEFAULT_PARAM == length)
                {
                    if (!m_coordinate.m_discard)
                    {
                        m_sink->PutDefault();
                    }
                    m_phase = DONE;
                    return;
                }
                if (SQL_NULL_DATA == length)
                {
                    if (!m_coordinate.m_discard)
                    {
                        // NULL reaches the sink as a null pointer of length 0, whereas an empty
                        // value comes with a non-null pointer.
                        m_sink->PutPiece(nullptr, 0);
                    }
                    m_phase = DONE;
                    return;
                }
                // An empty first chunk still makes the value present (and not NULL).
                if (!m_coordinate.m_discard)
                {
                    // Emit drops empty pieces, so this announcement has to go to the sink
                    // directly. The data itself follows through PutChunk.
                    m_sink->PutPiece(in_data, 0);
                }
                m_phase = HAS_DATA;
                PutChunk(in_data, length);
                return;
            case HAS_DATA:
                if (isNullOrDefault)
                {
                    // NULL and default stand for a whole value and cannot continue one that
                    // already has data.
                    Throw(ODBCMessage::SendConcatDataForDefaultOrNullParam);
                }
                PutChunk(in_data, length);
                return;
            case DONE:
                Throw(ODBCMessage::SendConcatDataForDefaultOrNullParam);
        }
    }

    // Converts a complete value and passes it on as typed data. A default goes to the sink as a
    // null pointer, NULL as a value object with its null flag set.
    void PushedParamConverter::PutSingleShot(const void* in_data, SQLLEN in_length)
    {
        if (SQL_DEFAULT_PARAM == in_length)
        {
            if (!m_coordinate.m_discard)
            {
                m_sink->PutValue(nullptr);
            }
            return;
        }
        ExecuteParamSource& target = TargetFor(m_coordinate.m_parameter);
        Support::SqlData& value = target.GetSqlData();
        if (SQL_NULL_DATA == in_length)
        {
            value.SetNull(true);
        }
        else
        {
            SQLLEN length = in_length;
            // The only negative length left here is SQL_NTS. The buffer length is then given as 0,
            // and the converter receives the marker itself through the length pointers.
            Support::SqlCData& source = CDataFor(in_data, (length < 0) ? 0 : static_cast<std::uint64_t>(length));
            m_converter.ConvertValue(&length, &length, source, m_coordinate.m_applicationRow, m_coordinate.m_parameter,
                                     target);
            // Only character and binary targets have a size limit. The result is measured after
            // conversion, since the source length says nothing about the length of the text.
            if ((SINGLE_SHOT_TO_CHAR_OR_BINARY == m_kind) && !value.IsNull() && (0 != m_maxBytes) &&
                (value.GetLength() > m_maxBytes))
            {
                DROVO_THROW(Support::MakeError(Support::SupportMessage::StrRightTruncErr, {},
                                               static_cast<std::int64_t>(m_coordinate.m_applicationRow),
                                               m_coordinate.m_parameter));
            }
        }
        // Discarded values are converted and checked as well, so their errors still surface; only
        // the sink is spared.
        if (!m_coordinate.m_discard)
        {
            m_sink->PutValue(&value);
        }
    }

    // Feeds one chunk of a streamed value to its route. PutData has already dealt with NULL and
    // default, so the length is either SQL_NTS or a byte count.
    void PushedParamConverter::PutChunk(const void* in_data, SQLLEN in_length)
    {
        const auto* bytes = static_cast<const unsigned char*>(in_data);
        std::uint64_t length = 0;
        if (SQL_NTS == in_length)
        {
            if (STREAMING_STRING == m_kind)
            {
                // The transcoder looks for the terminator itself, so the text is not scanned
                // twice.
                m_transcoder->SetSourceBuffer(in_data, Support::DROVO_NTS);
                Drain(false);
                return;
            }
            length = static_cast<std::uint64_t>(EncodingInfo::GetNullTerminatedStringLength(in_data, m_sourceEncoding));
        }
        else
        {
            length = static_cast<std::uint64_t>(in_length);
        }
        switch (m_kind)
        {
            case PASS_THROUGH:
                // Cuts the chunk to the driver's piece size: 25 bytes with a limit of 10 go out as
                // 10, 10 and 5. A piece may end inside a character.
                for (std::uint64_t done = 0; done < length;)
                {
                    const std::uint64_t piece = std::min(m_chunkSize, length - done);
                    Emit(bytes + done, piece);
                    done += piece;
                }
                return;
            case STREAMING:
            {
                // Two characters of hexadecimal text make one byte: pieces hold whole bytes. The
                // application may cut its text anywhere, so what ends a chunk short of a whole
                // pair waits for the rest in the next one.
                const std::uint64_t unit = 2 * EncodingInfo::GetNumBytesInCodeUnit(m_sourceEncoding);
                // The largest multiple of a pair that fits the chunk size, but at least one pair,
                // so the loop below always advances.
                const std::uint64_t most = std::max(unit, m_chunkSize / unit * unit);
                std::uint64_t done = 0;
                if (0 != m_halfPairLength)
                {
                    // With one-byte text "ABC" then "D1", the first chunk converts "AB" and holds
                    // "C". The second takes "D" to complete and convert "CD", then holds "1". A
                    // chunk too short to complete the pair is only added to it.
                    done = std::min(unit - m_halfPairLength, length);
                    std::memcpy(m_halfPair.data() + m_halfPairLength, bytes, done);
                    m_halfPairLength += done;
                    if (m_halfPairLength < unit)
                    {
                        return;
                    }
                    ConvertHexPiece(m_halfPair.data(), unit);
                    m_halfPairLength = 0;
                }
                const std::uint64_t end = done + ((length - done) / unit * unit);
                while (done < end)
                {
                    const std::uint64_t piece = std::min(most, end - done);
                    ConvertHexPiece(bytes + done, piece);
                    done += piece;
                }
                // Less than one pair is left over. It must be copied, because the application may
                // reuse its buffer once the call returns.
                m_halfPairLength = length - end;
                std::memcpy(m_halfPair.data(), bytes + end, m_halfPairLength);
                return;
            }
            case STREAMING_STRING:
                m_transcoder->SetSourceBuffer(in_data, static_cast<std::int64_t>(length));
                Drain(false);
                return;
            case SINGLE_SHOT:
            case SINGLE_SHOT_TO_CHAR_OR_BINARY:
                break;
        }
        DROVO_ABORT("A value converted in one step arrived in pieces");
    }

    // Decodes whole pairs into the parameter's reusable target and emits the bytes. The text must
    // hold complete pairs; PutChunk sees to that.
    void PushedParamConverter::ConvertHexPiece(const void* in_text, std::uint64_t in_length)
    {
        ExecuteParamSource& target = TargetFor(m_coordinate.m_parameter);
        SQLLEN length = static_cast<SQLLEN>(in_length);
        Support::SqlCData& source = CDataFor(in_text, in_length);
        m_converter.ConvertValue(&length, &length, source, m_coordinate.m_applicationRow, m_coordinate.m_parameter,
                                 target);
        Support::SqlData& value = target.GetSqlData();
        Emit(value.GetBuffer(), value.GetLength());
    }

    // Runs the transcoder over the attached source and emits each filled buffer. With in_isLast
    // set it also flushes, which Finish does once per value; between chunks a character cut in two
    // must be left waiting.
    void PushedParamConverter::Drain(bool in_isLast)
    {
        for (;;)
        {
            const std::int32_t written = m_transcoder->Convert(in_isLast);
            if (written < 0)
            {
                // The chunk is used up; what was converted stays in the buffer for the next one.
                return;
            }
            Emit(m_buffer.data(), static_cast<std::uint64_t>(written));
            // The buffer's contents have been emitted, so it is offered again from the start.
            m_transcoder->SetTargetBuffer(m_buffer.data(), static_cast<std::int64_t>(m_buffer.size()));
            if (!m_transcoder->HasPendingOutput())
            {
                return;
            }
        }
    }

    // Common exit of the streamed routes. It adds the piece to the running total and refuses it
    // once the total passes the limit. The sink may already hold earlier pieces of the value by
    // then.
    void PushedParamConverter::Emit(const void* in_data, std::uint64_t in_length)
    {
        if (0 == in_length)
        {
            return;
        }
        // The total is in the unit of m_maxBytes, which for a UTF-8 column is characters: "é" adds
        // 1 although it takes two bytes.
        m_totalBytes += m_countsCharacters ? CountUtf8Characters(in_data, in_length) : in_length;
        if ((0 != m_maxBytes) && (m_totalBytes > m_maxBytes))
        {
            DROVO_THROW(Support::MakeError(Support::SupportMessage::StrRightTruncErr, {},
                                           static_cast<std::int64_t>(m_coordinate.m_applicationRow),
                                           m_coordinate.m_parameter));
        }
        if (!m_coordinate.m_discard)
        {
            m_sink->PutPiece(in_data, in_length);
        }
    }

    // Completes the current value: checks a held half pair and flushes the transcoder. It does
    // nothing before the first value, and a repeated call finds nothing left to do.
    void PushedParamConverter::Finish()
    {
        if (!m_active)
        {
            return;
        }
        if (0 != m_halfPairLength)
        {
            // Trailing spaces end hexadecimal text; a digit without its partner is no byte.
            const std::uint64_t held = std::exchange(m_halfPairLength, 0);
            const std::uint64_t unitSize = EncodingInfo::GetNumBytesInCodeUnit(m_sourceEncoding);
            for (std::uint64_t i = 0; i < held; i += unitSize)
            {
                // Each held code unit must be a complete space. With two-byte units, three held
                // bytes fail at the latest at i = 2, where only one byte remains.
                if ((held - i < unitSize) || !IsSpaceCodeUnit(m_halfPair.data() + i, unitSize))
                {
                    DROVO_THROW(Support::MakeError(Support::SupportMessage::InvalidCharValForCast, {},
                                                   static_cast<std::int64_t>(m_coordinate.m_applicationRow),
                                                   m_coordinate.m_parameter));
                }
            }
        }
        // NULL and default values are already DONE and have nothing to flush. The phase changes
        // before the flush, so a later Finish does not repeat it if this one throws.
        if ((STREAMING_STRING == m_kind) && (HAS_DATA == m_phase))
        {
            // Characters cut at the last chunk's end have no rest to come: the transcoder's flush
            // reports them as it does any invalid input.
            m_phase = DONE;
            m_transcoder->SetSourceBuffer(nullptr, 0);
            Drain(true);
            // Output still pending after the final flush would be missing from the value, so it is
            // an error.
            if (m_transcoder->HasPendingOutput())
            {
                DROVO_THROW(ODBCInternalException(ODBCMessage::FlushFailed));
            }
        }
    }

    // Wraps application memory as the converter's source without copying it. The object is
    // borrowed from the pool on the parameter's first use and kept for later sets, so the result
    // is valid only until the next call for the same parameter. Parameter numbers start at 1, the
    // slots at 0.
    Support::SqlCData& PushedParamConverter::CDataFor(const void* in_data, std::uint64_t in_length)
    {
        const SQLUSMALLINT parameter = m_coordinate.m_parameter;
        AppDescriptorRecord& record = *m_apd.GetOrCreateRecord(parameter);
        Support::AutoPtr<Support::SqlCData>& data = m_cData.at(parameter - 1);
        if (data.IsNull())
        {
            Support::SqlCDataPool* pool = m_statement.GetDSIConnection().GetSqlCDataPool();
            DROVO_ASSERT(pool);
            data = pool->Acquire(record.GetConciseType());
        }
        // The bound record's sizes (length, precision, scale, octet length, encoding) describe
        // every chunk of the parameter.
        *data->GetMetadata() = record.GetMetadata();
        // The cast is needed because SetBuffer takes a non-const pointer.
        data->SetBuffer(const_cast<void*>(in_data));
        data->SetOffset(0);
        data->SetBufferLength(in_length);
        // The object is reused, so a null flag from an earlier value must not carry over.
        data->SetNull(false);
        return *data;
    }

    // Creates the conversion target on a parameter's first use and keeps it for later sets. Each
    // conversion overwrites the previous result, so a value must reach the sink before the next
    // one is converted.
    ExecuteParamSource& PushedParamConverter::TargetFor(SQLUSMALLINT in_parameter)
    {
        std::unique_ptr<ExecuteParamSource>& target = m_targets.at(in_parameter - 1);
        if (!target)
        {
            target = std::make_unique<ExecuteParamSource>(*m_ipd.GetRecordOrDefault(in_parameter), true, true);
        }
        return *target;
    }
}
