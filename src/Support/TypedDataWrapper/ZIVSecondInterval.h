// ZIVSecondInterval: a value of INTERVAL SECOND: whole fields, a Fraction of a second and the sign.
// Follows the contract of the interval family stated in ZIVSingleFieldInterval.h, with Fraction as
// the last field; valid when Second is at most 999,999,999. Fraction is never range-checked.
// Fraction counts units of 10^-p seconds; the precision p is not stored, every operation that
// depends on it takes it as an argument. Values are comparable only at one precision. Text: an
// optional sign, then the fields ('4.25', '-4'), the fraction after a '.' optional. Set with
// in_throwOnError false marks any failure with 4294967295 in every field. Invalid-value error:
// DV_ERR_INVALID_SECOND_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSECONDINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSECONDINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVSecondInterval : FractionIntervalValue<ZIVSecondInterval>
    {
        std::uint32_t Second;
        std::uint32_t Fraction;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 9;

        ZIVSecondInterval();

        // Throws the invalid-value error when the whole fields break their bounds.
        ZIVSecondInterval(std::uint32_t in_second, std::uint32_t in_fraction, bool in_isNegative);

        // From text, through Set without precisions.
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVSecondInterval)
        // From text, through Set with precisions.
        ZIVSecondInterval(const drovo_wstring& in_value, std::uint32_t in_leadingPrecision,
                          std::uint32_t in_fractionalPrecision, bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVSecondInterval(const std::uint8_t* in_sortKey);
    };
}

#endif
