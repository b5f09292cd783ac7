// ZIVDayMinuteInterval: a value of INTERVAL DAY TO MINUTE. Follows the contract of the interval
// family stated in ZIVSingleFieldInterval.h; valid when Day is at most 999,999,999 and Hour at most
// 23, Minute at most 59. Arithmetic works on the total in minutes, formed in 64 bits. Text: an
// optional sign, then a blank after the days, then ':' before the minutes ('2 05:30', '-0 00:01');
// every field but the first is written with two digits at least. Set with in_throwOnError false
// marks bad text with 4294967295 in Day and Minute, and an exceeded leading precision with
// 4294967295 in every field. Invalid-value error: DV_ERR_INVALID_DAYMINUTE_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDAYMINUTEINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDAYMINUTEINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVDayMinuteInterval : WholeIntervalValue<ZIVDayMinuteInterval>
    {
        std::uint32_t Day;
        std::uint32_t Hour;
        std::uint32_t Minute;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 13;

        ZIVDayMinuteInterval();

        // Throws the invalid-value error when the fields break their bounds.
        ZIVDayMinuteInterval(std::uint32_t in_day, std::uint32_t in_hour, std::uint32_t in_minute, bool in_isNegative);

        // From text, through Set (leading precision 9 unless given).
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVDayMinuteInterval)
        ZIVDayMinuteInterval(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision,
                             bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVDayMinuteInterval(const std::uint8_t* in_sortKey);

        // In place; a result beyond 999,999,999 throws DV_ERR_INTERVAL_ARITH_OVERFLOW "+=" and
        // leaves this value unchanged. A zero result keeps its sign.
        ZIVDayMinuteInterval& operator+=(const ZIVDayMinuteInterval& in_other);
    };
}

#endif
