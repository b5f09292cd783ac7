// The text of an approximate number as parameters and SQL-to-SQL conversions write it: the
// shortest decimal text of 7 (single) or 15 (double) significant digits, fixed notation where it
// fits and otherwise a three-digit exponent, and "NaN", "INFINITY" or "-INFINITY" for the special
// values. The whole part (or the whole text when it has an exponent) must never be cut; the
// fraction may be.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_APPROXIMATETEXT_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_APPROXIMATETEXT_H

#include <cstdint>

namespace Drovo::Support
{
    // The decimal text of a finite value, and the length of its part that must not be cut.
    struct ApproximateText
    {
        char m_text[32] = {};
        std::int32_t m_length = 0;
        std::int32_t m_whole = 0;

        ApproximateText(double in_value, std::uint16_t in_digits);
    };

    // The text of a NaN or an infinity, or null for a finite value.
    const char* ApproximateSpecialText(double in_value);
}

#endif
