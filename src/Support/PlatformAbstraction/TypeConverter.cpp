/*
 * Turns raw typed values into text, narrow or wide. ConvertToString and ConvertToWString take the
 * same path: a null buffer ends at once, number types go to NumberText, and a switch on the SQL
 * type handles the rest. ConvertToUTF8String starts from a SqlData holder, treats character data
 * itself and hands other types to ConvertToString. Nothing checks that a buffer matches its SQL
 * type, since the type alone decides how the bytes are read or cast, so callers must pass a
 * matching pair.
 */
#include "Support/PlatformAbstraction/TypeConverter.h"

#include "Support/DrovoAbort.h"
#include "Support/Exceptions/SupportExceptions.h"
#include "Support/PlatformAbstraction/EncodingInfo.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/RealNumberConverter.h"
#include "Support/TypedDataWrapper/SqlData.h"
#include "Support/TypedDataWrapper/SqlDataTypeUtilities.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/ZIVDate.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"
#include "Support/TypedDataWrapper/ZIVGuid.h"
#include "Support/TypedDataWrapper/ZIVTime.h"
#include "Support/TypedDataWrapper/ZIVTimestamp.h"
#include "Support/drovo_wstring.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace Drovo::Support
{
    namespace
    {
        const char* const TYPE_CONVERTER_SOURCE_FILE = "Support/PlatformAbstraction/TypeConverter";
        constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

        // in_line is the caller's __LINE__, so the error tells which switch refused the type.
        // Being [[noreturn]], it can end a default case in functions that must return a value.
        [[noreturn]] void ThrowBadSqlType(std::int32_t in_line)
        {
            DROVO_THROW(InvalidArgumentException(
                SupportError(DV_ERR_INVALID_ARG_PARAM),
                std::vector<drovo_wstring>{drovo_wstring("in_sqlType"), drovo_wstring(TYPE_CONVERTER_SOURCE_FILE),
                                           NumberConverter::ConvertInt32ToWString(in_line)}));
        }

        // Reads sizeof(T) bytes whatever length the caller was given, so the buffer must hold at
        // least that many. T must be trivially copyable.
        template <typename T>
        T Read(const void* in_data)
        {
            // Value buffers need not be aligned for T.
            T value;
            std::memcpy(&value, in_data, sizeof(T));
            return value;
        }

        // One text form for both result kinds: Text is std::string or drovo_wstring.
        template <typename Text>
        Text NumberText(const void* in_data, std::int16_t in_sqlType, bool in_isUnsigned)
        {
            auto convert = [](auto in_value) -> Text
            {
                // Discarded branches are not instantiated, so a narrow result never has to come
                // from a wide converter, nor a floating-point value go through the integer one.
                if constexpr (std::is_same_v<Text, std::string>)
                {
                    if constexpr (std::is_floating_point_v<decltype(in_value)>)
                    {
                        return RealNumberConverter::ConvertToString(in_value);
                    }
                    else
                    {
                        return NumberConverter::ConvertToString(in_value);
                    }
                }
                else
                {
                    if constexpr (std::is_floating_point_v<decltype(in_value)>)
                    {
                        return RealNumberConverter::ConvertToWString(in_value);
                    }
                    else
                    {
                        return NumberConverter::ConvertToWString(in_value);
                    }
                }
            };
            switch (in_sqlType)
            {
                case SQL_INTEGER:
                    // Each arm converts to text before the two meet. Choosing between the raw
                    // values first would give both the common type std::uint32_t, and a signed -1
                    // would print as 4294967295.
                    return in_isUnsigned ? convert(Read<std::uint32_t>(in_data)) : convert(Read<std::int32_t>(in_data));
                case SQL_SMALLINT:
                    return in_isUnsigned ? convert(Read<std::uint16_t>(in_data)) : convert(Read<std::int16_t>(in_data));
                case SQL_TINYINT:
                    return in_isUnsigned ? convert(Read<std::uint8_t>(in_data)) : convert(Read<std::int8_t>(in_data));
                case SQL_BIGINT:
                    return in_isUnsigned ? convert(Read<std::uint64_t>(in_data)) : convert(Read<std::int64_t>(in_data));
                case SQL_REAL:
                    return convert(Read<float>(in_data));
                // SQL_FLOAT is double precision in ODBC, so it shares the 8-byte read with
                // SQL_DOUBLE; only SQL_REAL is a 4-byte float.
                case SQL_FLOAT:
                case SQL_DOUBLE:
                    return convert(Read<double>(in_data));
                default:
                    ThrowBadSqlType(__LINE__);
            }
        }

        // Whole code units only: a byte limit that falls inside a code unit would hand the decoder a
        // broken character.
        std::int32_t TextBytes(std::uint64_t in_length, std::uint64_t in_maxLength, EncodingType in_encoding)
        {
            // With in_length 10, in_maxLength 7 and a 2-byte code unit, the minimum is 7, the
            // remainder 1, and 6 bytes are kept.
            std::uint64_t bytes = std::min(in_length, in_maxLength);
            const std::uint64_t unit = EncodingInfo::GetNumBytesInCodeUnit(in_encoding);
            if (unit > 1)
            {
                bytes -= bytes % unit;
            }
            // The count is returned in 32 bits; a larger one would change value in the cast below.
            DROVO_ASSERT(bytes <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
            return static_cast<std::int32_t>(bytes);
        }

        // The string gets its full size first because ConvertToHexString writes through a bare
        // pointer and cannot grow it. Zero bytes give an empty string.
        std::string HexText(const void* in_data, std::uint64_t in_byteCount)
        {
            std::string text(static_cast<std::size_t>(2 * in_byteCount), '\0');
            TypeConverter::ConvertToHexString(in_data, static_cast<std::size_t>(in_byteCount), text.data(), false);
            return text;
        }

        EncodingType Chosen(EncodingType in_encoding, EncodingType in_default)
        {
            return (ENC_INVALID == in_encoding) ? in_default : in_encoding;
        }

        // Decides which types bypass the callers' switches. A type accepted here needs its own
        // case in NumberText, or it ends in ThrowBadSqlType even if the caller's switch has a case
        // for it.
        bool IsNumberType(const SqlDataTypeUtilities& in_utilities, std::int16_t in_sqlType)
        {
            return in_utilities.IsIntegerType(in_sqlType) || in_utilities.IsApproximateNumericType(in_sqlType);
        }
    }

    // Reversal changes the order of bytes, not of the two digits within one: the bytes 01 2F give
    // "012F", or "2F01" with in_reverse. out_target must have room for two characters per byte.
    void TypeConverter::ConvertToHexString(const void* in_source, std::size_t in_length, char* out_target,
                                           bool in_reverse)
    {
        // Unsigned bytes keep byte >> 4 within 0 to 15; a negative signed char would index before
        // HEX_DIGITS.
        const std::uint8_t* source = static_cast<const std::uint8_t*>(in_source);
        for (std::size_t i = 0; i < in_length; ++i)
        {
            const std::uint8_t byte = in_reverse ? source[in_length - 1 - i] : source[i];
            out_target[2 * i] = HEX_DIGITS[byte >> 4];
            out_target[2 * i + 1] = HEX_DIGITS[byte & 0x0F];
        }
    }

    // in_length and in_maxLength matter only for text and binary; the other types take their size
    // from their own layout.
    std::string TypeConverter::ConvertToString(const SqlDataTypeUtilities& in_utilities, const void* in_data,
                                               std::int16_t in_sqlType, std::uint64_t in_length,
                                               std::uint64_t in_maxLength, std::int16_t in_precision, std::int16_t,
                                               bool in_isUnsigned, EncodingType in_encoding)
    {
        if (nullptr == in_data)
        {
            return std::string();
        }
        if (IsNumberType(in_utilities, in_sqlType))
        {
            return NumberText<std::string>(in_data, in_sqlType, in_isUnsigned);
        }
        // A negative precision becomes 0 before the unsigned cast, which would otherwise turn -1
        // into 65535.
        const std::uint16_t precision = static_cast<std::uint16_t>(std::max<std::int16_t>(in_precision, 0));
        switch (in_sqlType)
        {
            case SQL_CHAR:
            case SQL_VARCHAR:
            case SQL_LONGVARCHAR:
                // The bytes are copied as they are, without decoding, and in_encoding plays no
                // part. ConvertToUTF8String therefore deals with character data before it would
                // get here.
                return std::string(static_cast<const char*>(in_data),
                                   static_cast<std::size_t>(std::min(in_length, in_maxLength)));
            case SQL_WCHAR:
            case SQL_WVARCHAR:
            case SQL_WLONGVARCHAR:
            {
                const EncodingType encoding = Chosen(in_encoding, drovo_wstring::GetDatabaseWCharEncoding());
                // The limit counts source bytes, not UTF-8 bytes, so the result can be longer: one
                // 2-byte UTF-16 unit holding the euro sign becomes 3 bytes.
                return drovo_wstring(in_data, TextBytes(in_length, in_maxLength, encoding), encoding).GetAsUTF8();
            }
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                // From here to SQL_GUID the buffer is used in place as an object of the value
                // type, not copied out as Read does, so it must really hold such an object,
                // suitably aligned.
                return static_cast<const ZIVExactNumericType*>(in_data)->ToString();
            case SQL_DATE:
            case SQL_TYPE_DATE:
                return static_cast<const ZIVDate*>(in_data)->ToString();
            case SQL_TIME:
            case SQL_TYPE_TIME:
                return static_cast<const ZIVTime*>(in_data)->ToString(precision, true);
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
                return static_cast<const ZIVTimestamp*>(in_data)->ToString(precision, true);
            case SQL_GUID:
                return static_cast<const ZIVGuid*>(in_data)->ToString();
            case SQL_BIT:
                return NumberConverter::ConvertToString(*static_cast<const std::uint8_t*>(in_data));
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
                // in_maxLength counts characters and is turned into whole bytes before encoding. A
                // limit of 5 on a 10-byte value takes 3 bytes and gives 6 characters, so the text
                // may pass the limit slightly.
                return HexText(in_data, std::min(in_maxLength / 2 + 1, in_length));
            default:
                ThrowBadSqlType(__LINE__);
        }
    }

    drovo_wstring TypeConverter::ConvertToWString(const SqlDataTypeUtilities& in_utilities, const void* in_data,
                                                  std::int16_t in_sqlType, std::uint64_t in_length,
                                                  std::uint64_t in_maxLength, std::int16_t in_precision, std::int16_t,
                                                  bool in_isUnsigned, EncodingType in_encoding)
    {
        if (nullptr == in_data)
        {
            return drovo_wstring();
        }
        if (IsNumberType(in_utilities, in_sqlType))
        {
            return NumberText<drovo_wstring>(in_data, in_sqlType, in_isUnsigned);
        }
        const std::uint16_t precision = static_cast<std::uint16_t>(std::max<std::int16_t>(in_precision, 0));
        switch (in_sqlType)
        {
            case SQL_CHAR:
            case SQL_VARCHAR:
            case SQL_LONGVARCHAR:
            {
                // Unlike the narrow result, a wide one needs the text decoded, so the encoding
                // matters here and the length is cut to whole code units.
                const EncodingType encoding = Chosen(in_encoding, drovo_wstring::GetDatabaseCharEncoding());
                return drovo_wstring(in_data, TextBytes(in_length, in_maxLength, encoding), encoding);
            }
            case SQL_WCHAR:
            case SQL_WVARCHAR:
            case SQL_WLONGVARCHAR:
            {
                const EncodingType encoding = Chosen(in_encoding, drovo_wstring::GetDatabaseWCharEncoding());
                return drovo_wstring(in_data, TextBytes(in_length, in_maxLength, encoding), encoding);
            }
            case SQL_NUMERIC:
            case SQL_DECIMAL:
                return drovo_wstring(static_cast<const ZIVExactNumericType*>(in_data)->ToString());
            case SQL_DATE:
            case SQL_TYPE_DATE:
                return drovo_wstring(static_cast<const ZIVDate*>(in_data)->ToString());
            case SQL_TIME:
            case SQL_TYPE_TIME:
                return drovo_wstring(static_cast<const ZIVTime*>(in_data)->ToString(0, true));
            case SQL_TIMESTAMP:
            case SQL_TYPE_TIMESTAMP:
                return drovo_wstring(static_cast<const ZIVTimestamp*>(in_data)->ToString(precision, true));
            case SQL_GUID:
                return drovo_wstring(static_cast<const ZIVGuid*>(in_data)->ToString());
            case SQL_BIT:
                return NumberConverter::ConvertToWString(*static_cast<const std::uint8_t*>(in_data));
            case SQL_BINARY:
            case SQL_VARBINARY:
            case SQL_LONGVARBINARY:
            {
                std::string hex = HexText(in_data, in_length);
                // Cutting after encoding keeps to the exact character limit, even an odd one: 3
                // bytes give 6 characters, and a limit of 5 leaves 5. The minimum stops resize
                // from padding a short text with NUL characters when the limit is larger.
                hex.resize(static_cast<std::size_t>(std::min<std::uint64_t>(in_maxLength, hex.size())));
                return drovo_wstring(hex);
            }
            default:
                ThrowBadSqlType(__LINE__);
        }
    }

    void TypeConverter::ConvertToUTF8String(const SqlDataTypeUtilities& in_utilities, SqlData* in_source,
                                            std::string& out_target)
    {
        DROVO_ASSERT(in_source);
        if ((0 == in_source->GetLength()) || in_source->IsNull())
        {
            // The caller's string may hold an earlier value, which must not survive as the result
            // of a null or empty one.
            out_target.clear();
            return;
        }
        const SqlTypeMetadata* metadata = in_source->GetMetadata();
        DROVO_ASSERT(metadata);
        const void* buffer = in_source->GetBuffer();
        if (metadata->IsAnyCharacterType())
        {
            const EncodingType encoding = metadata->GetEncoding();
            // ASCII bytes are already valid UTF-8, so both encodings are copied without a detour
            // through drovo_wstring.
            if ((ENC_UTF8 != encoding) && (ENC_US_ASCII != encoding))
            {
                // The length serves as its own limit, so TextBytes can only drop an incomplete
                // code unit at the end.
                out_target =
                    drovo_wstring(buffer, TextBytes(in_source->GetLength(), in_source->GetLength(), encoding), encoding)
                        .GetAsUTF8();
            }
            else
            {
                out_target.assign(static_cast<const char*>(buffer), in_source->GetLength());
            }
            return;
        }
        // Twice the length as limit lets binary through whole: for 4 bytes the limit is 8, and
        // min(8 / 2 + 1, 4) encodes all 4.
        out_target = ConvertToString(in_utilities, buffer, metadata->GetSqlType(), in_source->GetLength(),
                                     2 * static_cast<std::uint64_t>(in_source->GetLength()), metadata->GetPrecision(),
                                     metadata->GetScale(), metadata->IsUnsigned(), ENC_INVALID);
    }
}
