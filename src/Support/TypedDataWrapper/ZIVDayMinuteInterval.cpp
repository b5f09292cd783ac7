/*
 * Describes the three fields of INTERVAL DAY TO MINUTE to the shared interval code and generates
 * the members from that description. Values travel between the struct and the shared code as an
 * array in the order day, hour, minute. The field constructor only packs its arguments in that
 * order and leaves the bounds check to FromFields.
 */
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVDayMinuteInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 3;
            static constexpr bool HAS_FRACTION = false;
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD, 23u, 59u};
            // Minutes in one unit of each field: 2 days 05:30 total 2 * 1440 + 5 * 60 + 30 = 3210.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {1440u, 60u, 1u};
            static constexpr const char* SEPARATORS = " :";
            static constexpr std::size_t REQUIRED_SEPARATORS = 2;
            // One entry per field in array order; Hour is left out of the marking, so code that
            // looks for bad text has to test Day or Minute.
            static constexpr std::array<bool, 3> BAD_TEXT_MARK = {true, false, true};
            static constexpr bool SIGNED_WHOLE_TEXT = false;
            static constexpr bool FLIP_ONLY_WHEN_NEGATIVE = false;
            static constexpr bool EXACT_WHOLE_32 = false;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_DAYMINUTE_INTERVAL_VALUE;

            static std::array<std::uint32_t, 3> Get(const ZIVDayMinuteInterval& in_value)
            {
                return {in_value.Day, in_value.Hour, in_value.Minute};
            }

            static void Put(ZIVDayMinuteInterval& io_value, const std::array<std::uint32_t, 3>& in_fields)
            {
                io_value.Day = in_fields[0];
                io_value.Hour = in_fields[1];
                io_value.Minute = in_fields[2];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(ZIVDayMinuteInterval)
    DROVO_INTERVAL_DEFINE_PLUS_ASSIGN(ZIVDayMinuteInterval)
    DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(ZIVDayMinuteInterval)

    ZIVDayMinuteInterval::ZIVDayMinuteInterval(std::uint32_t in_day, std::uint32_t in_hour, std::uint32_t in_minute,
                                               bool in_isNegative)
    {
        IntervalImpl::FromFields(*this, IntervalImpl::Fields<ZIVDayMinuteInterval>{in_day, in_hour, in_minute},
                                 in_isNegative);
    }
}
