/*
 * Describes the hour-to-minute interval to the shared interval code and then defines the type's
 * members. IntervalTraits supplies bounds, units, separators and the error, while Get and Put move
 * the fields through an array that starts with the hours. The specialization comes before the
 * macros and the constructor because it must be declared before any use that would instantiate it.
 */
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVHourMinuteInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 2;
            static constexpr bool HAS_FRACTION = false;
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD, 59u};
            // Minutes per field, so 10:15 totals 10 * 60 + 15 = 615. The type is 64-bit because
            // 999,999,999 hours are 59,999,999,940 minutes.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {60u, 1u};
            static constexpr const char* SEPARATORS = ":";
            static constexpr std::size_t REQUIRED_SEPARATORS = 1;
            // One flag per field: bad text marks Hour and not Minute, which is enough to put the
            // value out of bounds.
            static constexpr std::array<bool, 2> BAD_TEXT_MARK = {true, false};
            static constexpr bool SIGNED_WHOLE_TEXT = false;
            static constexpr bool FLIP_ONLY_WHEN_NEGATIVE = false;
            static constexpr bool EXACT_WHOLE_32 = false;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_HOURMINUTE_INTERVAL_VALUE;

            static std::array<std::uint32_t, 2> Get(const ZIVHourMinuteInterval& in_value)
            {
                return {in_value.Hour, in_value.Minute};
            }

            static void Put(ZIVHourMinuteInterval& io_value, const std::array<std::uint32_t, 2>& in_fields)
            {
                io_value.Hour = in_fields[0];
                io_value.Minute = in_fields[1];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(ZIVHourMinuteInterval)
    DROVO_INTERVAL_DEFINE_PLUS_ASSIGN(ZIVHourMinuteInterval)
    DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(ZIVHourMinuteInterval)

    ZIVHourMinuteInterval::ZIVHourMinuteInterval(std::uint32_t in_hour, std::uint32_t in_minute, bool in_isNegative)
    {
        // The list order must match Get and Put; swapped fields would still compile.
        IntervalImpl::FromFields(*this, IntervalImpl::Fields<ZIVHourMinuteInterval>{in_hour, in_minute}, in_isNegative);
    }
}
