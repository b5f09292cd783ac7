// Apart from ZIVTime.cpp so that users of times alone do not pull in the interval types.
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVTime.h"

namespace Drovo::Support
{
    // Both times are reduced to one signed nanosecond count, and the magnitude is split back into
    // fields, so the sign lives only in IsNegative. For example, 01:00:00 minus 01:00:01.5 gives a
    // difference of -1500000000, stored as 1 second, Fraction 500000000 and IsNegative true.
    ZIVHourSecondInterval ZIVTime::operator-(const ZIVTime& in_other) const
    {
        constexpr std::int64_t NANOSECONDS_PER_SECOND = 1000000000;
        const std::int64_t minutes = (static_cast<std::int64_t>(Hour) * 60) + Minute -
                                     (static_cast<std::int64_t>(in_other.Hour) * 60) - in_other.Minute;
        const std::int64_t seconds = (minutes * 60) + Second - static_cast<std::int64_t>(in_other.Second);
        // Each fraction is widened to signed 64 bits first, so a smaller one minus a larger one
        // goes negative instead of wrapping.
        const std::int64_t difference = (seconds * NANOSECONDS_PER_SECOND) + static_cast<std::int64_t>(Fraction) -
                                        static_cast<std::int64_t>(in_other.Fraction);
        const std::uint64_t magnitude =
            (difference < 0) ? static_cast<std::uint64_t>(-difference) : static_cast<std::uint64_t>(difference);
        const std::uint64_t wholeSeconds = magnitude / NANOSECONDS_PER_SECOND;

        ZIVHourSecondInterval result;
        result.Hour = static_cast<std::uint32_t>(wholeSeconds / 3600);
        result.Minute = static_cast<std::uint32_t>((wholeSeconds % 3600) / 60);
        result.Second = static_cast<std::uint32_t>(wholeSeconds % 60);
        result.Fraction = static_cast<std::uint32_t>(magnitude % NANOSECONDS_PER_SECOND);
        // Equal times give 0, which counts as not negative.
        result.IsNegative = difference < 0;
        return result;
    }
}
