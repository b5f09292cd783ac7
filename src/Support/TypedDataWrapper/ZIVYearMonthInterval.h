// ZIVYearMonthInterval: a value of INTERVAL YEAR TO MONTH. Follows the contract of the interval
// family stated in ZIVSingleFieldInterval.h; valid when Year is at most 999,999,999 and Month at
// most 11. Arithmetic works on the total in months, formed in 64 bits. Text: an optional sign, then
// one '-' between the years and the months ('1-06', '-2-11'); every field but the first is written
// with two digits at least. Set with in_throwOnError false marks bad text with 4294967295 in Year,
// and an exceeded leading precision with 4294967295 in every field. Invalid-value error:
// DV_ERR_INVALID_YEARMONTH_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVYEARMONTHINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVYEARMONTHINTERVAL_H

#include "Support/TypedDataWrapper/IntervalBase.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVYearMonthInterval : WholeIntervalValue<ZIVYearMonthInterval>
    {
        std::uint32_t Year;
        std::uint32_t Month;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 9;

        ZIVYearMonthInterval();

        // Throws the invalid-value error when the fields break their bounds.
        ZIVYearMonthInterval(std::uint32_t in_year, std::uint32_t in_month, bool in_isNegative);

        // From text, through Set (leading precision 9 unless given).
        DROVO_INTERVAL_TEXT_CONSTRUCTORS(ZIVYearMonthInterval)
        ZIVYearMonthInterval(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision,
                             bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVYearMonthInterval(const std::uint8_t* in_sortKey);

        // In place; a result beyond 999,999,999 throws DV_ERR_INTERVAL_ARITH_OVERFLOW "+=" and
        // leaves this value unchanged. A zero result keeps its sign.
        ZIVYearMonthInterval& operator+=(const ZIVYearMonthInterval& in_other);
    };
}

#endif
