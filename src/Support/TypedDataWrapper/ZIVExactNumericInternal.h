// Magnitude shifts shared by the exact-numeric sources only.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVEXACTNUMERICINTERNAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVEXACTNUMERICINTERNAL_H

#include "Support/Exceptions/SupportException.h"
#include "Support/TypedDataWrapper/LargeInteger.h"
#include "Support/drovo_wstring.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Drovo::Support::ZIVExactNumericInternal
{
    // More decimal places than fourteen words can ever hold.
    constexpr std::int64_t MAX_SHIFT = 136;

    inline bool IsZero(const LargeInteger& in_value)
    {
        return 0 == in_value.GetWordCount();
    }

    // Multiplies by 10^in_places, or divides by 10^-in_places with io_remainder (when given)
    // receiving the removed digits. False when a multiplication leaves the fourteen words.
    inline bool ShiftDecimal(LargeInteger& io_value, std::int64_t in_places, LargeInteger* io_remainder = nullptr)
    {
        if (nullptr != io_remainder)
        {
            io_remainder->Clear();
        }
        if (IsZero(io_value) || (0 == in_places))
        {
            return true;
        }
        if (0 < in_places)
        {
            return (in_places <= MAX_SHIFT) && !io_value.Scale(static_cast<std::int32_t>(in_places));
        }
        if (io_value.GetDigitCount() < -in_places)
        {
            if (nullptr != io_remainder)
            {
                *io_remainder = io_value;
            }
            io_value.Clear();
            return true;
        }
        io_value.Scale(static_cast<std::int32_t>(in_places), io_remainder);
        return true;
    }

    // The core scale step: (magnitude, exponent) rescaled to in_newScale with truncation. False
    // on overflow, which for a negative scale includes dropping non-zero integer digits.
    inline bool Rescale(LargeInteger& io_magnitude, std::int64_t& io_exponent, std::int64_t in_newScale,
                        bool& out_truncated)
    {
        out_truncated = false;
        const std::int64_t places = in_newScale + io_exponent;
        if (0 < places)
        {
            if (!ShiftDecimal(io_magnitude, places))
            {
                return false;
            }
        }
        else if (places < 0)
        {
            LargeInteger remainder;
            ShiftDecimal(io_magnitude, places, &remainder);
            if (!IsZero(remainder))
            {
                out_truncated = true;
                if (in_newScale < 0)
                {
                    // The lowest removed digits were fraction digits; any other was in the
                    // integer part.
                    const std::int64_t fractionDigits = (io_exponent < 0) ? -io_exponent : 0;
                    ShiftDecimal(remainder, -((fractionDigits < -places) ? fractionDigits : -places));
                    if (!IsZero(remainder))
                    {
                        return false;
                    }
                }
            }
        }
        io_exponent = -in_newScale;
        return true;
    }

    // d + e for e >= 0, else max(d, -e).
    inline std::int64_t PrecisionOf(const LargeInteger& in_magnitude, std::int64_t in_exponent)
    {
        const std::int64_t digits = in_magnitude.GetDigitCount();
        if (0 <= in_exponent)
        {
            return digits + in_exponent;
        }
        return (digits < -in_exponent) ? -in_exponent : digits;
    }

    [[noreturn]] inline void ThrowNumericError(SupportErrorType in_error, std::vector<drovo_wstring> in_parameters)
    {
        DROVO_THROW(SupportException(SupportError(in_error), in_parameters));
    }
}

#endif
