// ZIVHourSecondInterval: a value of INTERVAL HOUR TO SECOND: whole fields, a Fraction of a second
// and the sign. Follows the contract of the interval family stated in ZIVSingleFieldInterval.h,
// with Fraction as the last field; valid when Hour is at most 999,999,999 and Minute and Second at
// most 59. Fraction is never range-checked. Fraction counts units of 10^-p seconds; the precision p
// is not stored, every operation that depends on it takes it as an argument. Values are comparable
// only at one precision. Text: an optional sign, then the fields ('2:03:04.25'), the fraction after
// a '.' optional. Set with in_throwOnError false marks any failure with 4294967295 in every field.
// Invalid-value error: DV_ERR_INVALID_HOURSECOND_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVHOURSECONDINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVHOURSECONDINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVHourSecondInterval : FractionIntervalValue<ZIVHourSecondInterval>
    {
        std::uint32_t Hour;
        std::uint32_t Minute;
        std::uint32_t Second;
        std::uint32_t Fraction;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 17;

        ZIVHourSecondInterval();

        // Throws the invalid-value error when the whole fields break their bounds.
        ZIVHourSecondInterval(std::uint32_t in_hour, std::uint32_t in_minute, std::uint32_t in_second,
                              std::uint32_t in_fraction, bool in_isNegative);

        // From text, through Set without precisions.
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVHourSecondInterval)
        // From text, through Set with precisions.
        ZIVHourSecondInterval(const drovo_wstring& in_value, std::uint32_t in_leadingPrecision,
                              std::uint32_t in_fractionalPrecision, bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVHourSecondInterval(const std::uint8_t* in_sortKey);

        // MurmurHash3 (x64, 128-bit, first half) of the fields as little-endian 32-bit words and
        // the sign byte, with the seed. Equal values hash alike wherever they are stored.
        std::uint64_t Hash(std::uint32_t in_seed) const;
    };
}

#endif
