// The native storages behind the integer type codes, for the integer conversion sources:
// SqlIntegerStorage<51..58>::Type and CIntegerStorage<5..15>::Type, and the unaligned read of a
// source value.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCSTORAGE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCSTORAGE_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Drovo::Support
{
    // Only declared, so a type code without a specialisation is a compile error and not a wrong
    // read. The width of Type decides how many bytes ReadIntegerSource takes from the source.
    template <std::int32_t SqlType>
    struct SqlIntegerStorage;
    template <>
    struct SqlIntegerStorage<ZIV_SQL_STINYINT>
    {
        using Type = std::int8_t;
    };
    template <>
    struct SqlIntegerStorage<ZIV_SQL_UTINYINT>
    {
        using Type = std::uint8_t;
    };
    template <>
    struct SqlIntegerStorage<ZIV_SQL_SSMALLINT>
    {
        using Type = std::int16_t;
    };
    template <>
    struct SqlIntegerStorage<ZIV_SQL_USMALLINT>
    {
        using Type = std::uint16_t;
    };
    // Fixed at 32 bits; the native long would be 64 bits wide on many Unix platforms and read past
    // the value.
    template <>
    struct SqlIntegerStorage<ZIV_SQL_SINTEGER>
    {
        using Type = std::int32_t;
    };
    template <>
    struct SqlIntegerStorage<ZIV_SQL_UINTEGER>
    {
        using Type = std::uint32_t;
    };
    template <>
    struct SqlIntegerStorage<ZIV_SQL_SBIGINT>
    {
        using Type = std::int64_t;
    };
    // Needs the unsigned type: as a signed one, values from 9223372036854775808 upwards would read
    // as negative.
    template <>
    struct SqlIntegerStorage<ZIV_SQL_UBIGINT>
    {
        using Type = std::uint64_t;
    };

    // TINYINT, SHORT and LONG are the signed storages.
    template <std::int32_t CType>
    struct CIntegerStorage;
    // The C codes mirror the SQL ones, with extra codes that name no signedness.
    template <>
    struct CIntegerStorage<ZIV_C_STINYINT>
    {
        using Type = std::int8_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_UTINYINT>
    {
        using Type = std::uint8_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_TINYINT>
    {
        using Type = std::int8_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_SBIGINT>
    {
        using Type = std::int64_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_UBIGINT>
    {
        using Type = std::uint64_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_SSHORT>
    {
        using Type = std::int16_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_USHORT>
    {
        using Type = std::uint16_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_SHORT>
    {
        using Type = std::int16_t;
    };
    // As with the SQL integers, LONG here means 32 bits whatever the size of the platform's own
    // long.
    template <>
    struct CIntegerStorage<ZIV_C_SLONG>
    {
        using Type = std::int32_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_ULONG>
    {
        using Type = std::uint32_t;
    };
    template <>
    struct CIntegerStorage<ZIV_C_LONG>
    {
        using Type = std::int32_t;
    };

    // Source buffers carry no alignment promise.
    template <typename T>
    inline T ReadIntegerSource(const void* in_source)
    {
        // Keeps floating-point and structure types out, as the conversions that use this read rely
        // on integer arithmetic.
        static_assert(std::is_integral_v<T>);
        T value;
        // The source must be non-null and hold at least sizeof(T) bytes in native byte order. A
        // cast and dereference could fault on an odd address. T settles the meaning of the bits:
        // two bytes of all ones read as -1 for int16_t and as 65535 for uint16_t.
        std::memcpy(&value, in_source, sizeof(T));
        return value;
    }
}

// Expands X(code) for each SQL integer type code.
#define DROVO_SQL_INTEGER_TYPES(X) X(51) X(52) X(53) X(54) X(55) X(56) X(57) X(58)
// Expands X(type) for each integer storage.
#define DROVO_INTEGER_STORAGES(X)                                                                                      \
    X(std::int8_t)                                                                                                     \
    X(std::uint8_t) X(std::int16_t) X(std::uint16_t) X(std::int32_t) X(std::uint32_t) X(std::int64_t) X(std::uint64_t)

#endif
