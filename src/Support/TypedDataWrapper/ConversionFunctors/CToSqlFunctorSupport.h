// Helpers the C-to-SQL functors of several source families share: the storage of the number
// targets, reading application values that may sit unaligned in their buffers, the SQL_C_NUMERIC
// value, and ASCII text written as code units of a target encoding.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLFUNCTORSUPPORT_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLFUNCTORSUPPORT_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace Drovo::Support
{
    class IConversionListener;

    constexpr bool IsIntegerSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_STINYINT <= in_sqlType) && (in_sqlType <= ZIV_SQL_UBIGINT);
    }

    constexpr bool IsApproximateSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_REAL <= in_sqlType) && (in_sqlType <= ZIV_SQL_DOUBLE);
    }

    constexpr bool IsExactSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_NUMERIC == in_sqlType) || (ZIV_SQL_DECIMAL == in_sqlType);
    }

    constexpr bool IsWideCharacterSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_WCHAR <= in_sqlType) && (in_sqlType <= ZIV_SQL_WLONGVARCHAR);
    }

    constexpr bool IsNarrowCharacterSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_CHAR <= in_sqlType) && (in_sqlType <= ZIV_SQL_LONGVARCHAR);
    }

    // The single-field interval targets whose value is a ZIVSingleFieldInterval.
    constexpr bool IsWholeSingleFieldIntervalSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_INTERVAL_DAY == in_sqlType) || (ZIV_SQL_INTERVAL_HOUR == in_sqlType) ||
               (ZIV_SQL_INTERVAL_MINUTE == in_sqlType) || (ZIV_SQL_INTERVAL_MONTH == in_sqlType) ||
               (ZIV_SQL_INTERVAL_YEAR == in_sqlType);
    }

    // The range and width of an integer or BIT target, so that one body serves all nine integer
    // columns and BIT.
    struct CToSqlIntegerTarget
    {
        std::int64_t m_min;
        std::uint64_t m_max;
        std::uint8_t m_size;

        constexpr bool IsSigned() const { return m_min < 0; }
    };

    template <typename Storage>
    constexpr CToSqlIntegerTarget CToSqlIntegerTargetOf()
    {
        return {static_cast<std::int64_t>(std::numeric_limits<Storage>::min()),
                static_cast<std::uint64_t>(std::numeric_limits<Storage>::max()), sizeof(Storage)};
    }

    // BIT holds 0 and 1; any other code is UBIGINT.
    constexpr CToSqlIntegerTarget GetCToSqlIntegerTarget(std::int32_t in_sqlType)
    {
        switch (in_sqlType)
        {
            case ZIV_SQL_BIT:
                return {0, 1, 1};
            case ZIV_SQL_STINYINT:
                return CToSqlIntegerTargetOf<std::int8_t>();
            case ZIV_SQL_UTINYINT:
                return CToSqlIntegerTargetOf<std::uint8_t>();
            case ZIV_SQL_SSMALLINT:
                return CToSqlIntegerTargetOf<std::int16_t>();
            case ZIV_SQL_USMALLINT:
                return CToSqlIntegerTargetOf<std::uint16_t>();
            case ZIV_SQL_SINTEGER:
                return CToSqlIntegerTargetOf<std::int32_t>();
            case ZIV_SQL_UINTEGER:
                return CToSqlIntegerTargetOf<std::uint32_t>();
            case ZIV_SQL_SBIGINT:
                return CToSqlIntegerTargetOf<std::int64_t>();
            default:
                return CToSqlIntegerTargetOf<std::uint64_t>();
        }
    }

    // Stores a value that the target's range holds, given as its two's complement bits, in the
    // target's own width.
    void StoreCToSqlInteger(std::uint64_t in_bits, const CToSqlIntegerTarget& in_target, void* out_target);

    // An application value; the bound buffer plus its offset need not be aligned for T.
    template <typename T>
    T ReadCValue(const void* in_source)
    {
        static_assert(std::is_trivially_copyable_v<T>);
        T value;
        std::memcpy(&value, in_source, sizeof(T));
        return value;
    }

    // The SQL_C_NUMERIC structure's value at the descriptor's scale; the structure's own precision
    // and scale bytes are not read, and only a sign byte of 1 is positive.
    ZIVExactNumericType ReadCNumericValue(const void* in_source, std::int16_t in_scale);

    // Writes in_count ASCII characters as code units of in_encoding, without a terminator; false
    // when in_capacity bytes cannot hold them (the target is then zeroed).
    bool WriteAsciiAsCodeUnits(const char* in_text, std::int32_t in_count, void* out_target, std::int64_t in_capacity,
                               EncodingType in_encoding);

    // A variable-length value's length; a negative one (a caller that skipped the parameter
    // layer's check) is an invalid string or buffer length, HY090.
    void CheckCToSqlSourceLength(std::int64_t in_sourceLength);

    // Copies a value whole into a target whose capacity *io_targetLength gives, and sets the length
    // to the bytes copied; a longer value is refused whole ("StrRightTruncErr"), nothing copied
    // and the length left at the capacity.
    void CopyWholeOrRefuse(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                           std::int64_t* io_targetLength, IConversionListener* in_listener);

    // Posts "NumericValOutOfRange" with the direction of the value's sign (0 non-negative, 1
    // negative).
    void PostSignedOutOfRange(const ZIVExactNumericType& in_value, IConversionListener* in_listener);
}

#endif
