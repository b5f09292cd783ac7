// ZIVHourMinuteInterval: a value of INTERVAL HOUR TO MINUTE. Follows the contract of the interval
// family stated in ZIVSingleFieldInterval.h; valid when Hour is at most 999,999,999 and Minute at
// most 59. Arithmetic works on the total in minutes, formed in 64 bits. Text: an optional sign,
// then one ':' between the hours and the minutes ('10:15', '-0:59'); every field but the first is
// written with two digits at least. Set with in_throwOnError false marks bad text with 4294967295
// in Hour, and an exceeded leading precision with 4294967295 in every field. Invalid-value error:
// DV_ERR_INVALID_HOURMINUTE_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVHOURMINUTEINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVHOURMINUTEINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVHourMinuteInterval : WholeIntervalValue<ZIVHourMinuteInterval>
    {
        std::uint32_t Hour;
        std::uint32_t Minute;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 9;

        ZIVHourMinuteInterval();

        // Throws the invalid-value error when the fields break their bounds.
        ZIVHourMinuteInterval(std::uint32_t in_hour, std::uint32_t in_minute, bool in_isNegative);

        // From text, through Set (leading precision 9 unless given).
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVHourMinuteInterval)
        ZIVHourMinuteInterval(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision,
                              bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVHourMinuteInterval(const std::uint8_t* in_sortKey);

        // In place; a result beyond 999,999,999 throws DV_ERR_INTERVAL_ARITH_OVERFLOW "+=" and
        // leaves this value unchanged. A zero result keeps its sign.
        ZIVHourMinuteInterval& operator+=(const ZIVHourMinuteInterval& in_other);
    };
}

#endif
