/*
 * Fits INTERVAL DAY TO HOUR values into the shared interval code by describing their two fields in
 * a traits specialization. The member macros and the two constructors hand their work to that
 * shared code, which sees the fields as an array with the days at index 0. The specialization has
 * to stand before the macros, because a template must be specialized ahead of its first use.
 */
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVDayHourInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 2;
            static constexpr bool HAS_FRACTION = false;
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD, 23u};
            // Hours in one unit of each field: 3 days 4 hours total 3 * 24 + 4 = 76. BOUNDS,
            // UNITS, Get and Put share one field order and must change together.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {24u, 1u};
            static constexpr const char* SEPARATORS = " ";
            static constexpr std::size_t REQUIRED_SEPARATORS = 1;
            static constexpr std::array<bool, 2> BAD_TEXT_MARK = {true, false};
            static constexpr bool SIGNED_WHOLE_TEXT = false;
            static constexpr bool FLIP_ONLY_WHEN_NEGATIVE = false;
            static constexpr bool EXACT_WHOLE_32 = false;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_DAYHOUR_INTERVAL_VALUE;

            static std::array<std::uint32_t, 2> Get(const ZIVDayHourInterval& in_value)
            {
                return {in_value.Day, in_value.Hour};
            }

            static void Put(ZIVDayHourInterval& io_value, const std::array<std::uint32_t, 2>& in_fields)
            {
                io_value.Day = in_fields[0];
                io_value.Hour = in_fields[1];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(ZIVDayHourInterval)
    DROVO_INTERVAL_DEFINE_PLUS_ASSIGN(ZIVDayHourInterval)

    ZIVDayHourInterval::ZIVDayHourInterval(std::uint32_t in_day, std::uint32_t in_hour, bool in_isNegative)
    {
        IntervalImpl::FromFields(*this, IntervalImpl::Fields<ZIVDayHourInterval>{in_day, in_hour}, in_isNegative);
    }

    ZIVDayHourInterval::ZIVDayHourInterval(const std::uint8_t* in_sortKey, bool in_throwOnError)
    {
        IntervalImpl::ReadSortKey(*this, in_sortKey, in_throwOnError);
    }
}
