/*
 * Describes the hour-to-second interval to the shared interval code and defines its members from
 * that description. Three whole fields carry a bound and a unit each, and Fraction travels behind
 * them as a fourth array element. The field constructor passes its arguments to FromFields in that
 * same order, and Hash forwards to the shared hash.
 */
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVHourSecondInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 3;
            static constexpr bool HAS_FRACTION = true;
            // There is no entry for Fraction, which has no bound; FIELD_COUNT therefore counts
            // whole fields, while Get and Put use one element more.
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD, 59u, 59u};
            // Seconds per field: 2:03:04 totals 7200 + 180 + 4 = 7384. The largest valid total,
            // 3,599,999,999,999, needs 64 bits.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {3600u, 60u, 1u};
            static constexpr const char* SEPARATORS = "::.";
            // Counts the two colons; the period is left out because the fraction may be absent.
            static constexpr std::size_t REQUIRED_SEPARATORS = 2;
            static constexpr std::array<bool, 4> BAD_TEXT_MARK = {true, true, true, true};
            static constexpr bool SIGNED_WHOLE_TEXT = false;
            static constexpr bool EXACT_WHOLE_32 = false;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_HOURSECOND_INTERVAL_VALUE;

            static std::array<std::uint32_t, 4> Get(const ZIVHourSecondInterval& in_value)
            {
                return {in_value.Hour, in_value.Minute, in_value.Second, in_value.Fraction};
            }

            static void Put(ZIVHourSecondInterval& io_value, const std::array<std::uint32_t, 4>& in_fields)
            {
                io_value.Hour = in_fields[0];
                io_value.Minute = in_fields[1];
                io_value.Second = in_fields[2];
                io_value.Fraction = in_fields[3];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_FRACTION_MEMBERS(ZIVHourSecondInterval)

    ZIVHourSecondInterval::ZIVHourSecondInterval(std::uint32_t in_hour, std::uint32_t in_minute,
                                                 std::uint32_t in_second, std::uint32_t in_fraction, bool in_isNegative)
    {
        IntervalImpl::FromFields(
            *this, IntervalImpl::Fields<ZIVHourSecondInterval>{in_hour, in_minute, in_second, in_fraction},
            in_isNegative);
    }

    std::uint64_t ZIVHourSecondInterval::Hash(std::uint32_t in_seed) const
    {
        return IntervalImpl::Hash(*this, in_seed);
    }
}
