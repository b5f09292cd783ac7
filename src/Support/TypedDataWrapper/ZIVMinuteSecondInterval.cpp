/*
 * Describes the minute-to-second interval to the shared interval code, from which the macro below
 * defines the fraction-type members. Minute and Second are the whole fields, and Fraction follows
 * them in the arrays that Get and Put exchange. The field constructor goes through FromFields with
 * the same order, so a change to the layout has to be made in all three places.
 */
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVMinuteSecondInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 2;
            static constexpr bool HAS_FRACTION = true;
            // Minute leads here, so it takes the large leading bound instead of 59.
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD, 59u};
            // Seconds per field: 5 minutes 30 seconds total 5 * 60 + 30 = 330.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {60u, 1u};
            static constexpr const char* SEPARATORS = ":.";
            static constexpr std::size_t REQUIRED_SEPARATORS = 1;
            // Has one flag more than FIELD_COUNT, since Fraction is marked too.
            static constexpr std::array<bool, 3> BAD_TEXT_MARK = {true, true, true};
            static constexpr bool SIGNED_WHOLE_TEXT = false;
            static constexpr bool EXACT_WHOLE_32 = false;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_MINUTESECOND_INTERVAL_VALUE;

            static std::array<std::uint32_t, 3> Get(const ZIVMinuteSecondInterval& in_value)
            {
                return {in_value.Minute, in_value.Second, in_value.Fraction};
            }

            static void Put(ZIVMinuteSecondInterval& io_value, const std::array<std::uint32_t, 3>& in_fields)
            {
                io_value.Minute = in_fields[0];
                io_value.Second = in_fields[1];
                io_value.Fraction = in_fields[2];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_FRACTION_MEMBERS(ZIVMinuteSecondInterval)

    ZIVMinuteSecondInterval::ZIVMinuteSecondInterval(std::uint32_t in_minute, std::uint32_t in_second,
                                                     std::uint32_t in_fraction, bool in_isNegative)
    {
        IntervalImpl::FromFields(
            *this, IntervalImpl::Fields<ZIVMinuteSecondInterval>{in_minute, in_second, in_fraction}, in_isNegative);
    }
}
