/*
 * Describes the one-field interval to the shared interval code and defines its members through the
 * macros. With a single field there is nothing to separate or convert, so the separator list is
 * empty and the unit is 1. The field constructor passes its value and sign to FromFields.
 */
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"

#include "Support/TypedDataWrapper/IntervalMembers.h"

namespace Drovo::Support
{
    namespace IntervalImpl
    {
        template <>
        struct IntervalTraits<ZIVSingleFieldInterval>
        {
            static constexpr std::size_t FIELD_COUNT = 1;
            static constexpr bool HAS_FRACTION = false;
            static constexpr std::array<std::uint32_t, FIELD_COUNT> BOUNDS = {ZIV_INTERVAL_MAX_LEADING_FIELD};
            // The total equals Value, in whatever unit the SQL type implies; no conversion between
            // units takes place here.
            static constexpr std::array<std::uint64_t, FIELD_COUNT> UNITS = {1u};
            static constexpr const char* SEPARATORS = "";
            static constexpr std::size_t REQUIRED_SEPARATORS = 0;
            static constexpr std::array<bool, 1> BAD_TEXT_MARK = {true};
            static constexpr bool SIGNED_WHOLE_TEXT = true;
            static constexpr bool FLIP_ONLY_WHEN_NEGATIVE = true;
            static constexpr bool EXACT_WHOLE_32 = true;
            static constexpr SupportErrorType INVALID_ERROR = DV_ERR_INVALID_SINGLE_FIELD_INTERVAL_VALUE;

            static std::array<std::uint32_t, 1> Get(const ZIVSingleFieldInterval& in_value) { return {in_value.Value}; }

            static void Put(ZIVSingleFieldInterval& io_value, const std::array<std::uint32_t, 1>& in_fields)
            {
                io_value.Value = in_fields[0];
            }
        };
    }

    // The plus-assign macro used for the hour-to-minute type is not expanded, as this struct
    // declares no such operator itself.
    DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(ZIVSingleFieldInterval)
    DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(ZIVSingleFieldInterval)

    ZIVSingleFieldInterval::ZIVSingleFieldInterval(std::uint32_t in_value, bool in_isNegative)
    {
        IntervalImpl::FromFields(*this, IntervalImpl::Fields<ZIVSingleFieldInterval>{in_value}, in_isNegative);
    }
}
