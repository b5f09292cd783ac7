// IntervalData: what the interval literal parser found in one literal. Every field is reset at
// the start of each parse; the caller owns the object.
#ifndef DROVO_SUPPORT_INTERVALPARSER_INTERVALDATA_H
#define DROVO_SUPPORT_INTERVALPARSER_INTERVALDATA_H

#include <cstdint>
#include <string>

namespace Drovo::Support
{
    // Codes of IntervalData::IntervalType, one per interval qualifier.
    enum IntervalQualifierCode : std::int32_t
    {
        INTERVAL_QUALIFIER_NONE = -1,
        INTERVAL_QUALIFIER_MONTH = 0,
        INTERVAL_QUALIFIER_YEAR = 1,
        INTERVAL_QUALIFIER_YEAR_TO_MONTH = 2,
        INTERVAL_QUALIFIER_DAY = 3,
        INTERVAL_QUALIFIER_HOUR = 4,
        INTERVAL_QUALIFIER_MINUTE = 5,
        INTERVAL_QUALIFIER_SECOND = 6,
        INTERVAL_QUALIFIER_DAY_TO_HOUR = 7,
        INTERVAL_QUALIFIER_DAY_TO_MINUTE = 8,
        INTERVAL_QUALIFIER_DAY_TO_SECOND = 9,
        INTERVAL_QUALIFIER_HOUR_TO_MINUTE = 10,
        INTERVAL_QUALIFIER_HOUR_TO_SECOND = 11,
        INTERVAL_QUALIFIER_MINUTE_TO_SECOND = 12
    };

    // Precisions a literal is taken to have when it writes none.
    inline constexpr std::int32_t INTERVAL_DEFAULT_LEADING_PRECISION = 2;
    inline constexpr std::int16_t INTERVAL_DEFAULT_FRACTIONAL_PRECISION = 6;

    struct IntervalData
    {
        // The qualifier's code; INTERVAL_QUALIFIER_NONE when there is none or the field pair is
        // not a valid range (MONTH TO YEAR).
        std::int32_t IntervalType = INTERVAL_QUALIFIER_NONE;
        // The characters between the outer quotes, unchanged (a doubled quote stays doubled).
        std::string IntervalString;
        // A '-' stood between INTERVAL and the quoted text.
        bool IsNegative = false;
        std::int32_t LeadingPrecision = INTERVAL_DEFAULT_LEADING_PRECISION;
        std::int16_t FractionalPrecision = INTERVAL_DEFAULT_FRACTIONAL_PRECISION;
        bool HasLeadingPrecision = false;
        bool HasFractionalPrecision = false;
    };
}

#endif
