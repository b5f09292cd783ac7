// ZIVSingleFieldInterval: an interval of one field (YEAR, MONTH, DAY, HOUR or MINUTE); which unit
// it counts is known from the SQL type that holds it, not from the value. Text: an optional sign,
// then strict decimal digits; written as "-12", "7", "0" (a negative zero reads "0").
//
// Contract shared by every interval value type:
// - A plain value: unsigned 32-bit fields, leading field first, and the sign IsNegative.
// - Valid when the leading field is at most 999,999,999 and every other field within its natural
//   range. Set with in_throwOnError false reports bad text by storing 4294967295 in the leading
//   field (and in every field when the leading precision is exceeded); test IsValid.
// - Zero is never negative after construction from fields or Set; Negate, += and products may
//   leave a negative zero, which compares below zero.
// - Errors are SupportExceptions: the type's invalid-value error, DV_ERR_LEADING_PRECISION_EXCEEDED
//   and DV_ERR_INTERVAL_ARITH_OVERFLOW (results beyond 999,999,999, zero divisors; parameter: the
//   operator). ToString of an invalid value throws InvalidOperationException.
// - Totals are computed in 64 bits; no operation wraps.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSINGLEFIELDINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSINGLEFIELDINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVSingleFieldInterval : WholeIntervalValue<ZIVSingleFieldInterval>
    {
        std::uint32_t Value;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 5;

        ZIVSingleFieldInterval();

        // Throws DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE when in_value exceeds 999,999,999.
        ZIVSingleFieldInterval(std::uint32_t in_value, bool in_isNegative);

        // From text, through Set (precision 9 unless given).
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVSingleFieldInterval)
        ZIVSingleFieldInterval(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision,
                               bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVSingleFieldInterval(const std::uint8_t* in_sortKey);
    };
}

#endif
