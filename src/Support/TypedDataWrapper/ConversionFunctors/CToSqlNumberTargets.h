// What the number source families (integer, floating point) share about their targets: the text
// capacity of a character target, the leading precision of an interval target, and the exact
// numeric target that takes a value at its scale when its whole part fits.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLNUMBERTARGETS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLNUMBERTARGETS_H

#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/ConversionFunctors/CToSqlFunctorSupport.h"
#include "Support/TypedDataWrapper/SqlTypeMetadata.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include <algorithm>
#include <cstdint>

namespace Drovo::Support
{
    // A capacity of in_bound characters unless the target is shorter; a length of 0 sets no limit.
    constexpr std::uint64_t CToSqlTextCapacity(std::uint64_t in_targetLength, std::uint64_t in_bound)
    {
        return ((0 == in_targetLength) || (in_targetLength > in_bound)) ? in_bound : in_targetLength;
    }

    // The leading precision of an interval target; 0 sets no limit below the nine digits a field
    // holds.
    inline std::uint64_t CToSqlLeadingPrecision(const SqlTypeMetadata& in_target)
    {
        const std::uint64_t precision = in_target.GetLengthOrIntervalPrecision();
        return (0 == precision) ? 9 : precision;
    }

    // A NUMERIC or DECIMAL target of the metadata's precision and scale.
    class CToSqlExactTarget
    {
    public:
        explicit CToSqlExactTarget(const SqlTypeMetadata& in_target)
            : m_precision(in_target.GetPrecision()), m_scale(in_target.GetScale())
        {
        }

        // Brings io_value to the target's scale and stores it, unless its whole part has more
        // digits than the precision less the scale, or the scale cannot hold it at all (out of
        // range, nothing written). A precision of 0 sets no limit. Fraction digits the scale
        // drops are a fractional truncation (1 for a value of 0 or more, 0 for a negative one).
        void Store(ZIVExactNumericType& io_value, void* out_target, IConversionListener* in_listener) const
        {
            const bool isNonNegative = io_value.IsNonNegative();
            bool isCut = false;
            try
            {
                isCut = io_value.SetScale(m_scale);
            }
            catch (const SupportException&)
            {
                in_listener->Post(ConversionResult::MAKE_NUMERIC_OUT_OF_RANGE(isNonNegative ? 0 : 1));
                return;
            }
            const std::int32_t fraction = std::max<std::int32_t>(0, io_value.GetScale());
            const std::int32_t wholeDigits = io_value.IsZero() ? 0 : std::max(0, io_value.GetPrecision() - fraction);
            if ((0 < m_precision) && (wholeDigits > m_precision - std::max<std::int16_t>(0, m_scale)))
            {
                PostSignedOutOfRange(io_value, in_listener);
                return;
            }
            *static_cast<ZIVExactNumericType*>(out_target) = io_value;
            if (isCut)
            {
                in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(isNonNegative ? 1 : 0));
            }
        }

    private:
        std::int16_t m_precision;
        std::int16_t m_scale;
    };
}

#endif
