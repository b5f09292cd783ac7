/*
 * Turns one bound application value into the content of its parameter's SQL holder. ConvertValue
 * settles NULL, default and data-at-execution values first; for the rest it works out the source's
 * byte length, sizes the holder from that length and runs the parameter's converter, so those
 * steps cannot be swapped. The converter cache is the state kept between calls: ResizeCache must
 * have made a slot for the parameter before its first conversion, and a slot is filled on first
 * use. A missing buffer or a bad length is reported with the set and parameter number.
 */
#include "ODBC/QueryManager/ParamValueConverter.h"

#include "DSI/Interfaces/IConnection.h"
#include "ODBC/Connection/Connection.h"
#include "ODBC/ConnectionSettings/ODBCInternalException.h"
#include "ODBC/Descriptor/AppDescriptorRecord.h"
#include "ODBC/Descriptor/ImplParamSource.h"
#include "ODBC/ODBCDiagnostics/ODBCMessages.h"
#include "ODBC/Statement/Statement.h"
#include "Support/DrovoAbort.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/ConversionUtilities.h"
#include "Support/TypedDataWrapper/SqlCData.h"
#include "Support/TypedDataWrapper/SqlConverterFactory.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypeConversionInfo.h"
#include "Tools/trace.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

namespace Drovo::ODBC
{
    using Support::EncodingInfo;

    namespace
    {
        // These C types have no size of their own, so their length comes from the length buffer.
        // SQL_C_DEFAULT does not match and has to be resolved to a concrete type first.
        bool IsVariableCType(SQLSMALLINT in_cType)
        {
            return (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType) || (SQL_C_BINARY == in_cType);
        }

        bool IsVariableSqlType(const Support::SqlTypeMetadata& in_metadata)
        {
            return in_metadata.IsBinaryType() || in_metadata.IsAnyCharacterType();
        }

        // Sizes the target holder of a character or binary parameter for a source of in_length
        // bytes: no more than the parameter's column size, no more than the source can fill.
        void AllocateTargetBuffer(const Support::SqlCTypeMetadata& in_cMetadata, SQLSMALLINT in_cType,
                                  Support::SqlData& io_target, SQLLEN in_length)
        {
            const Support::SqlTypeMetadata& target = *io_target.GetMetadata();
            // Holders of other types keep the length they already have.
            if (!IsVariableSqlType(target))
            {
                return;
            }
            // SQL_NTS has been replaced by a real length before this point, so the cast does not
            // turn a negative marker into a huge size.
            const auto length = static_cast<std::uint64_t>(in_length);
            const std::uint64_t sourceUnit = EncodingInfo::GetNumBytesInCodeUnit(in_cMetadata.GetEncoding());
            const bool isCharacterSource = (SQL_C_CHAR == in_cType) || (SQL_C_WCHAR == in_cType);
            // Text into binary is hexadecimal: two characters per byte.
            const auto convertedLength = [&]() -> std::uint64_t
            {
                // The text "4142" in an encoding of two-byte units is 8 bytes long and gives 8 /
                // (2 * 2) = 2 binary bytes.
                return target.IsBinaryType()
                           ? length / (2 * sourceUnit)
                           : EncodingInfo::ConvertByteLength(static_cast<std::size_t>(length),
                                                             in_cMetadata.GetEncoding(), target.GetEncoding());
            };
            std::uint64_t columnSize = target.GetLengthOrIntervalPrecision();
            std::uint64_t bytes = 0;
            // A column size of 0 sets no limit here. Taking the minimum with it would leave a
            // 0-byte buffer, so the source's length alone decides.
            if ((0 == columnSize) && ((SQL_C_BINARY == in_cType) || isCharacterSource))
            {
                bytes = (SQL_C_BINARY == in_cType) ? length : convertedLength();
            }
            else
            {
                // For wide types the column size counts code units, while the holder is sized in
                // bytes: 10 units of two bytes become 20.
                if (target.IsWideCharacterType())
                {
                    columnSize *= EncodingInfo::GetNumBytesInCodeUnit(target.GetEncoding());
                }
                if (isCharacterSource)
                {
                    bytes = std::min(columnSize, convertedLength());
                }
                else if (SQL_C_BINARY == in_cType)
                {
                    // With a column size of 10, a 4-byte source gets 4 bytes and a 25-byte source
                    // gets 10.
                    bytes = std::min(columnSize, length);
                }
                else
                {
                    // The byte length of a fixed-size C value, such as an integer, does not tell
                    // how long its converted form will be, so the whole column size is reserved.
                    bytes = columnSize;
                }
            }
            // SetLength takes 32 bits. Without this check a larger size would wrap in the cast and
            // leave a buffer far too small.
            if (bytes > std::numeric_limits<std::uint32_t>::max())
            {
                Support::drovo_trace(1, __func__, __FILE__, __LINE__, "destCapacity=%llu",
                                     static_cast<unsigned long long>(bytes));
                DROVO_THROW(std::bad_alloc());
            }
            io_target.SetLength(static_cast<std::uint32_t>(bytes));
        }
    }

    ParamValueConverter::ParamValueConverter(Statement& in_statement)
        : ParamValueConverter(in_statement.GetParentConnection()->GetDSIConnection(), in_statement.GetDiagManager())
    {
    }

    // The listener, the factory and the conversion info are kept as plain pointers and not owned,
    // so they have to outlive this object. The factory is required; a connection without its own
    // conversion info gets the process-wide one.
    ParamValueConverter::ParamValueConverter(DSI::IConnection& in_connection, Support::IWarningListener& in_listener)
        : m_listener(&in_listener), m_factory(in_connection.GetSqlConverterFactory()),
          m_conversionInfo(in_connection.GetTypeConversionInfo())
    {
        DROVO_ASSERT(m_factory);
        if (nullptr == m_conversionInfo)
        {
            m_conversionInfo = &Support::TypeConversionInfo::GetProcessWideInstance();
        }
    }

    ParamValueConverter::~ParamValueConverter() = default;

    void ParamValueConverter::ResizeCache(SQLUSMALLINT in_paramCount)
    {
        // Clearing first matters: resize alone would keep the converters already in the slots,
        // which were made for earlier source and target types.
        m_converters.clear();
        m_converters.resize(in_paramCount);
    }

    void ParamValueConverter::ThrowInvalidUseOfNullPointerException(std::uint64_t in_setNumber,
                                                                    SQLUSMALLINT in_paramNumber)
    {
        DROVO_THROW(MakeError(ODBCMessage::InvalidNullPointerInputParamConv, {},
                              static_cast<std::int64_t>(in_setNumber), in_paramNumber));
    }

    SQLLEN ParamValueConverter::GetLengthOfSourceData(const void* in_data, const SQLLEN* in_octetLength,
                                                      std::uint64_t in_setNumber, SQLUSMALLINT in_paramNumber)
    {
        const SQLLEN octetLength = (nullptr != in_octetLength) ? LoadLength(in_octetLength) : SQL_NTS;
        if ((nullptr != in_octetLength) && (SQL_NTS != octetLength))
        {
            // Length 0 is accepted even without data, and 5 needs a data pointer. A negative value
            // other than SQL_NTS, such as -7, falls through to the error, as does SQL_NTS without
            // data.
            if ((octetLength >= 0) && ((0 == octetLength) || (nullptr != in_data)))
            {
                return octetLength;
            }
        }
        else if (nullptr != in_data)
        {
            return SQL_NTS;
        }
        DROVO_THROW(
            MakeError(ODBCMessage::InvalidStrOrBuffLen, {}, static_cast<std::int64_t>(in_setNumber), in_paramNumber));
    }

    // Returns the source length in bytes, with SQL_NTS already resolved. It can also change
    // io_cData: for SQL_C_DEFAULT bound to an interval parameter, precisions the application left
    // at their defaults are filled in from the target.
    SQLLEN ParamValueConverter::GetSourceTypeAndLength(const void* in_data, const SQLLEN* in_octetLength,
                                                       std::uint64_t in_setNumber, SQLUSMALLINT in_paramNumber,
                                                       Support::SqlCData& io_cData, ExecuteParamSource& io_target)
    {
        Support::SqlCTypeMetadata& cMetadata = *io_cData.GetMetadata();
        Support::SqlData& target = io_target.GetSqlData();
        const Support::SqlTypeMetadata& targetMetadata = *target.GetMetadata();
        SQLSMALLINT cType = cMetadata.GetCType();
        SQLLEN length = 0;
        if (IsVariableCType(cType))
        {
            length = GetLengthOfSourceData(in_data, in_octetLength, in_setNumber, in_paramNumber);
        }
        else if (SQL_C_DEFAULT == cType)
        {
            // Only the local type is resolved. The metadata still says SQL_C_DEFAULT afterwards,
            // which is why ConvertValue repeats this lookup when it sizes the holder.
            cType = Support::TypeConversionInfo::GetODBCTypeForZIVType(
                m_conversionInfo->GetCDefaultType(targetMetadata.GetZIVType()));
            if (IsVariableSqlType(targetMetadata) || (SQL_C_CHAR == cType) || (SQL_C_WCHAR == cType))
            {
                length = GetLengthOfSourceData(in_data, in_octetLength, in_setNumber, in_paramNumber);
            }
            else
            {
                // With a default C type of fixed size the application's buffer is taken to have
                // the target's own length; the length buffer is not read.
                length = target.GetLength();
                if (targetMetadata.IsIntervalType())
                {
                    if (cMetadata.IsDefaultIntervalPrecision())
                    {
                        cMetadata.SetLengthOrIntervalPrecision(targetMetadata.GetLengthOrIntervalPrecision());
                    }
                    if (cMetadata.IsDefaultPrecision())
                    {
                        cMetadata.SetPrecision(targetMetadata.GetPrecision());
                        cMetadata.SetScale(targetMetadata.GetScale());
                    }
                }
            }
        }
        else
        {
            length =
                static_cast<SQLLEN>(cMetadata.IsFixedLength() ? cMetadata.GetFixedOctetLength()
                                                              : static_cast<std::uint64_t>(cMetadata.GetOctetLength()));
        }
        // Length buffers can yield SQL_NTS in the first two branches, so the end of the data is
        // searched for here, once the concrete C type is known.
        if (SQL_NTS == length)
        {
            if ((SQL_C_CHAR == cType) || (SQL_C_WCHAR == cType))
            {
                // The terminator is looked for in the source's encoding, as a wide string may hold
                // zero bytes inside its characters.
                length =
                    static_cast<SQLLEN>(EncodingInfo::GetNullTerminatedStringLength(in_data, cMetadata.GetEncoding()));
            }
            else if (SQL_C_BINARY == cType)
            {
                // Binary data marked SQL_NTS ends at its first zero byte, which is not counted.
                length = static_cast<SQLLEN>(std::strlen(static_cast<const char*>(in_data)));
            }
            else
            {
                // Reached when a character or binary parameter has a default C type that is
                // neither text nor binary, so no terminator can be defined for it.
                DROVO_THROW(ODBCInternalException(ODBCMessage::DataConvError));
            }
        }
        return length;
    }

    bool ParamValueConverter::ConvertValue(const SQLLEN* in_octetLength, const SQLLEN* in_indicator,
                                           Support::SqlCData& io_cData, std::uint64_t in_setNumber,
                                           SQLUSMALLINT in_paramNumber, ExecuteParamSource& io_target)
    {
        const bool isDefault = (nullptr != in_octetLength) && (SQL_DEFAULT_PARAM == LoadLength(in_octetLength));
        const bool isDataAtExec = !isDefault && IsDataAtExecutionLength(in_octetLength, nullptr);
        // A missing data pointer means NULL only if an indicator buffer is bound and the value is
        // neither a default nor data at execution. An explicit SQL_NULL_DATA wins over both.
        const bool isNull = (nullptr != in_indicator) && ((SQL_NULL_DATA == LoadLength(in_indicator)) ||
                                                          ((nullptr == io_cData.GetBuffer()) && !isDefault && !isDataAtExec));
        // NULL has to be settled before any length is read: if one buffer serves as length and
        // indicator, it holds SQL_NULL_DATA, which GetLengthOfSourceData would reject as a
        // negative length. A NULL skips the sizing but still goes through the converter.
        if (isNull)
        {
            io_cData.SetNull(true);
            io_cData.SetBufferLength(0);
        }
        else
        {
            io_cData.SetNull(false);
            if (isDefault)
            {
                // The source is only marked; its holder is not written and no converter is made.
                io_target.SetDefaultValue(true);
                return true;
            }
            if (isDataAtExec)
            {
                return false;
            }
            // Only a value without an indicator buffer gets here with no data pointer, since with
            // one it would have counted as NULL.
            if (nullptr == io_cData.GetBuffer())
            {
                ThrowInvalidUseOfNullPointerException(in_setNumber, in_paramNumber);
            }
            const SQLLEN length = GetSourceTypeAndLength(io_cData.GetDataAtOffset(), in_octetLength, in_setNumber,
                                                         in_paramNumber, io_cData, io_target);
            // The converter reads the length from io_cData, so it must be stored before Convert is
            // called.
            io_cData.SetBufferLength(static_cast<std::uint64_t>(length));
            AllocateTargetBuffer(
                *io_cData.GetMetadata(),
                (SQL_C_DEFAULT == io_cData.GetCType())
                    ? Support::TypeConversionInfo::GetODBCTypeForZIVType(
                          m_conversionInfo->GetCDefaultType(io_target.GetSqlData().GetMetadata()->GetZIVType()))
                    : io_cData.GetCType(),
                io_target.GetSqlData(), length);
        }
        // Parameter numbers start at 1 and slots at 0. The assertion fails if ResizeCache was not
        // called for at least this many parameters.
        DROVO_ASSERT(in_paramNumber >= 1 && in_paramNumber <= m_converters.size());
        Support::AutoPtr<Support::ICToSqlConverter>& converter = m_converters[in_paramNumber - 1];
        // The converter is chosen from the source and target types seen at the first conversion,
        // even if that value is NULL. If a type changes later, ResizeCache must drop the
        // converter.
        if (converter.IsNull())
        {
            converter = m_factory->CreateNewCToSqlConverter(&io_cData, &io_target.GetSqlData(), m_listener);
        }
        // The result is checked after each conversion, with the parameter and set number passed
        // along so that a diagnostic can name the value concerned.
        Support::ConversionUtilities::CheckConversionResult(
            m_listener, converter->Convert(io_cData, io_target.GetSqlData()), static_cast<std::int16_t>(in_paramNumber),
            static_cast<std::int64_t>(in_setNumber));
        return true;
    }
}
