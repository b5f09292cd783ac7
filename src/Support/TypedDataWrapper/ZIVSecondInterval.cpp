/*
 * Describes the seconds interval to the shared interval code and defines its members through the
 * fraction macro. Second is the single whole field and also the leading one, and Fraction rides
 * behind it in the arrays of Get and Put. The constructor sends both through FromFields.
 */
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVSecondInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 1;
            static constexpr bool HAS_FRACTION = true;
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD};
            // A total in whole seconds is Second itself; Fraction has no unit here because its
            // scale depends on a precision the value does not store.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {1u};
            static constexpr const char* SEPARATORS = ".";
            // No separator is compulsory: '4' is complete, and the period appears only with a
            // fraction, as in '4.25'.
            static constexpr std::size_t REQUIRED_SEPARATORS = 0;
            static constexpr std::array<bool, 2> BAD_TEXT_MARK = {true, true};
            static constexpr bool SIGNED_WHOLE_TEXT = true;
            static constexpr bool EXACT_WHOLE_32 = true;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_SECOND_INTERVAL_VALUE;

            static std::array<std::uint32_t, 2> Get(const ZIVSecondInterval& in_value)
            {
                return {in_value.Second, in_value.Fraction};
            }

            static void Put(ZIVSecondInterval& io_value, const std::array<std::uint32_t, 2>& in_fields)
            {
                io_value.Second = in_fields[0];
                io_value.Fraction = in_fields[1];
            }
        };
    }

    DROVO_INTERVAL_DEFINE_FRACTION_MEMBERS(ZIVSecondInterval)

    ZIVSecondInterval::ZIVSecondInterval(std::uint32_t in_second, std::uint32_t in_fraction, bool in_isNegative)
    {
        IntervalImpl::FromFields(*this, IntervalImpl::Fields<ZIVSecondInterval>{in_second, in_fraction}, in_isNegative);
    }
}
