// ZIVDayHourInterval: a value of INTERVAL DAY TO HOUR. Follows the contract of the interval family
// stated in ZIVSingleFieldInterval.h; valid when Day is at most 999,999,999 and Hour at most 23.
// Arithmetic works on the total in hours, formed in 64 bits. Text: an optional sign, then one blank
// between the days and the hours ('3 04', '-1 23'); every field but the first is written with two
// digits at least. Set with in_throwOnError false marks bad text with 4294967295 in Day, and an
// exceeded leading precision with 4294967295 in every field. Invalid-value error:
// DV_ERR_INVALID_DAYHOUR_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDAYHOURINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVDAYHOURINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVDayHourInterval : WholeIntervalValue<ZIVDayHourInterval>
    {
        std::uint32_t Day;
        std::uint32_t Hour;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 9;

        ZIVDayHourInterval();

        // Throws the invalid-value error when the fields break their bounds.
        ZIVDayHourInterval(std::uint32_t in_day, std::uint32_t in_hour, bool in_isNegative);

        // From text, through Set (leading precision 9 unless given).
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVDayHourInterval)
        ZIVDayHourInterval(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision, bool in_throwOnError);

        // From a key written by WriteSortKey; validates only when in_throwOnError is true.
        ZIVDayHourInterval(const std::uint8_t* in_sortKey, bool in_throwOnError);

        // In place; a result beyond 999,999,999 throws DV_ERR_INTERVAL_ARITH_OVERFLOW "+=" and
        // leaves this value unchanged. A zero result keeps its sign.
        ZIVDayHourInterval& operator+=(const ZIVDayHourInterval& in_other);
    };
}

#endif
