// Scale changes, arithmetic and comparison of exact numerics.
#include "Support/TypedDataWrapper/ZIVExactNumericType.h"

#include "Support/TypedDataWrapper/ZIVExactNumericInternal.h"

#include <cstdlib>
#include <limits>

namespace Drovo::Support
{
    namespace
    {
        using namespace ZIVExactNumericInternal;

        // Callers add exponents in 64 bits, so the sum itself cannot wrap; it is narrowed here
        // only once it is known to fit. in_operation names the failing operation in the error.
        std::int32_t CheckedExponent(std::int64_t in_exponent, const char* in_operation)
        {
            if ((in_exponent < std::numeric_limits<std::int32_t>::min()) ||
                (std::numeric_limits<std::int32_t>::max() < in_exponent))
            {
                ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring(in_operation)});
            }
            return static_cast<std::int32_t>(in_exponent);
        }
    }

    // Rescale works on copies, so when it fails the number is still unchanged and the message
    // shows its original value.
    bool ZIVExactNumericType::SetScale(std::int16_t in_scale)
    {
        LargeInteger magnitude(m_magnitude);
        std::int64_t exponent = m_exponent;
        bool truncated = false;
        if (!Rescale(magnitude, exponent, in_scale, truncated))
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring(ToString()), drovo_wstring("SetScale")});
        }
        m_magnitude = magnitude;
        m_exponent = static_cast<std::int32_t>(exponent);
        return truncated;
    }

    void ZIVExactNumericType::Adjust(std::int16_t in_precision, std::int16_t in_scale, bool* out_truncated)
    {
        if (in_precision < in_scale)
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE, {drovo_wstring(ToString()), drovo_wstring("Adjust")});
        }
        const bool truncated = SetScale(in_scale);
        if (nullptr != out_truncated)
        {
            *out_truncated = truncated;
        }
        // Precision is tested after the scale change because moving the scale changes the number
        // of digits. When this throws, the new scale and out_truncated are already written.
        if (in_precision < GetPrecision())
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE, {drovo_wstring(ToString()), drovo_wstring("Adjust")});
        }
    }

    // The value is m_sign * m_magnitude * 10^m_exponent, so the digits to add or drop are in_scale
    // + m_exponent. For 12.345 (12345, exponent -3) and scale 2 that is -1: one digit goes and the
    // exponent becomes -2. For 5 (exponent 0) it is 2: the magnitude becomes 500.
    void ZIVExactNumericType::Round(std::int16_t in_scale)
    {
        LargeInteger magnitude(m_magnitude);
        const std::int64_t places = static_cast<std::int64_t>(in_scale) + m_exponent;
        if (0 < places)
        {
            if (!ShiftDecimal(magnitude, places))
            {
                ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring("Round")});
            }
        }
        else if (places < 0)
        {
            // Removing more digits than one past the magnitude's leaves nothing to round up.
            if (static_cast<std::int64_t>(magnitude.GetDigitCount()) + 1 < -places)
            {
                // Example: 0.00007 is 7 with exponent -5. At scale 2 places is -3, and 1 + 1 < 3,
                // so the result is zero.
                magnitude.Clear();
            }
            else
            {
                // The narrowing is harmless because the test above limits -places to the digit
                // count plus one.
                magnitude.ScaleAndRound(static_cast<std::int32_t>(places));
            }
        }
        m_magnitude = magnitude;
        // The exponent is set even when no digit moved. m_sign is left alone, so a number rounded
        // to zero keeps its sign; Compare therefore tests for zero before it looks at signs.
        m_exponent = -in_scale;
    }

    // Uses the same digit count as Round but hands it to ShiftDecimal with its sign, so a negative
    // count drops digits without a rounding step. The shift is done on a copy, and a failure
    // leaves the number as it was.
    void ZIVExactNumericType::Truncate(std::int16_t in_scale)
    {
        LargeInteger magnitude(m_magnitude);
        if (!ShiftDecimal(magnitude, static_cast<std::int64_t>(in_scale) + m_exponent))
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring("Truncate")});
        }
        m_magnitude = magnitude;
        m_exponent = -in_scale;
    }

    std::int32_t ZIVExactNumericType::MultiplyByTenToThePowerOf(std::int16_t in_power)
    {
        // Digit count plus exponent gives the place of the leading digit relative to the decimal
        // point. For 12.345 and power 2 it is 2 + 5 - 3 = 4, the four integer digits of 1234.5.
        // The absolute value applies the same limit to very small numbers.
        const std::int64_t reach =
            std::llabs(static_cast<std::int64_t>(in_power) + m_magnitude.GetDigitCount() + m_exponent);
        if (MAX_DIGITS < reach)
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring("MultiplyByTenToThePowerOf")});
        }
        // Only the exponent moves; the digits stay exact. The limit was tested first, so a refused
        // power changes nothing.
        m_exponent = CheckedExponent(static_cast<std::int64_t>(m_exponent) + in_power, "MultiplyByTenToThePowerOf");
        return static_cast<std::int32_t>(reach);
    }

    ZIVExactNumericType ZIVExactNumericType::operator+(const ZIVExactNumericType& in_right) const
    {
        // The operand with the larger exponent is brought down to the other's.
        const bool leftIsFiner = m_exponent <= in_right.m_exponent;
        const ZIVExactNumericType& fine = leftIsFiner ? *this : in_right;
        const ZIVExactNumericType& coarse = leftIsFiner ? in_right : *this;
        const std::int64_t places = static_cast<std::int64_t>(coarse.m_exponent) - fine.m_exponent;
        LargeInteger aligned(coarse.m_magnitude);
        // The digit count is tested before the shift, so a wide gap between exponents is refused
        // without doing the work. A zero operand skips both, as it needs no alignment however
        // large its exponent. Example: 500 (5, exponent 2) plus 0.3 (3, exponent -1) shifts 5 by 3
        // places to 5000, and 5003 with exponent -1 is 500.3.
        if (!coarse.IsZero() && ((MAX_DIGITS < aligned.GetDigitCount() + places) || !ShiftDecimal(aligned, places)))
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_ARITHMETIC, {drovo_wstring("+")});
        }

        ZIVExactNumericType result;
        result.m_exponent = fine.m_exponent;
        // Magnitudes carry no sign, so with differing signs the smaller is taken from the larger
        // and the larger one's sign is kept. For 3 + (-5), 5 - 3 gives 2 with the sign of -5.
        // Equal magnitudes take the middle branch and give zero.
        if (fine.m_sign == coarse.m_sign)
        {
            result.m_magnitude = fine.m_magnitude + aligned;
            result.m_sign = fine.m_sign;
        }
        else if (aligned <= fine.m_magnitude)
        {
            result.m_magnitude = fine.m_magnitude - aligned;
            result.m_sign = fine.m_sign;
        }
        else
        {
            result.m_magnitude = aligned - fine.m_magnitude;
            result.m_sign = coarse.m_sign;
        }
        return result;
    }

    // Adds a negated copy, so alignment and limits are those of operator+, and an alignment error
    // names "+" as the operation.
    ZIVExactNumericType ZIVExactNumericType::operator-(const ZIVExactNumericType& in_right) const
    {
        ZIVExactNumericType negated(in_right);
        negated.m_sign = static_cast<std::int8_t>(-negated.m_sign);
        return *this + negated;
    }

    ZIVExactNumericType ZIVExactNumericType::operator*(const ZIVExactNumericType& in_right) const
    {
        ZIVExactNumericType result;
        result.m_magnitude = m_magnitude * in_right.m_magnitude;
        // Exponents add and the product is not normalised: 1.2 * 0.05 is 12 * 5 = 60 with exponent
        // -3, which keeps its trailing zero.
        result.m_exponent = CheckedExponent(static_cast<std::int64_t>(m_exponent) + in_right.m_exponent, "*");
        result.m_sign = static_cast<std::int8_t>(m_sign * in_right.m_sign);
        return result;
    }

    ZIVExactNumericType ZIVExactNumericType::operator/(const ZIVExactNumericType& in_right) const
    {
        // A zero divisor raises the division error even for a zero dividend: 0 / 0 has no value.
        if (in_right.IsZero())
        {
            // The division is done only for the exception it raises; the cast to void keeps the
            // unused result from causing a warning.
            const LargeInteger raises = m_magnitude / in_right.m_magnitude;
            (void)raises;
        }
        ZIVExactNumericType result;
        if (IsZero())
        {
            return result;
        }
        result.m_sign = static_cast<std::int8_t>(m_sign * in_right.m_sign);
        // Equal magnitudes divide to exactly 1, leaving only the exponents: 25 / 0.25 is 1 with
        // exponent 0 - (-2) = 2, so 100. The general path would reach the same value as a 1
        // followed by a long run of zeros.
        if (m_magnitude == in_right.m_magnitude)
        {
            result.m_magnitude = LargeInteger(1U);
            result.m_exponent = CheckedExponent(static_cast<std::int64_t>(m_exponent) - in_right.m_exponent, "/");
            return result;
        }
        // The dividend is widened to the full 134 digits so that the quotient keeps them.
        const std::int64_t widening = MAX_DIGITS - static_cast<std::int64_t>(m_magnitude.GetDigitCount());
        LargeInteger dividend(m_magnitude);
        ShiftDecimal(dividend, widening);
        result.m_magnitude = dividend / in_right.m_magnitude;
        // Taking widening off the exponent undoes the shift of the dividend. For 1 / 8 widening is
        // 133, the quotient is 125 followed by 130 zeros and the exponent is -133, which is 0.125.
        result.m_exponent =
            CheckedExponent(static_cast<std::int64_t>(m_exponent) - widening - in_right.m_exponent, "/");
        return result;
    }

    ZIVExactNumericType ZIVExactNumericType::operator%(const ZIVExactNumericType& in_right) const
    {
        if (in_right.IsZero())
        {
            const LargeInteger raises = m_magnitude % in_right.m_magnitude;
            (void)raises;
        }
        ZIVExactNumericType result;
        if (IsZero())
        {
            return result;
        }
        // With the same digits and no smaller exponent, the left operand is the right one times a
        // power of ten, so nothing remains, as in 250 % 25. The exponent test matters: 2.5 % 25
        // has the same digits but leaves 2.5.
        if ((m_magnitude == in_right.m_magnitude) && (in_right.m_exponent <= m_exponent))
        {
            return result;
        }
        // Both operands are brought to the smaller exponent, so at least one of the shifts is by
        // zero places. For 7.5 % 2 the exponent is -1 and 75 % 20 = 15 stands for 1.5.
        const std::int32_t exponent = (m_exponent < in_right.m_exponent) ? m_exponent : in_right.m_exponent;
        LargeInteger left(m_magnitude);
        LargeInteger right(in_right.m_magnitude);
        if (!ShiftDecimal(left, static_cast<std::int64_t>(m_exponent) - exponent) ||
            !ShiftDecimal(right, static_cast<std::int64_t>(in_right.m_exponent) - exponent))
        {
            ThrowNumericError(DV_ERR_ZIV_NUMERIC_RANGE, {drovo_wstring(ToString()), drovo_wstring("%")});
        }
        if (left < right)
        {
            // A dividend smaller than the divisor is its own remainder and keeps its original
            // digits and exponent. The copy also brings m_isInvalid along, so the flag is cleared.
            result = *this;
            result.m_isInvalid = false;
            return result;
        }
        result.m_magnitude = left % right;
        result.m_exponent = exponent;
        // The remainder takes the dividend's sign and the divisor's sign plays no part, as with
        // the built-in %: -7.5 % 2 is -1.5.
        result.m_sign = m_sign;
        return result;
    }

    // The integer overloads convert their operand and use the general operators, so they share
    // their limits and errors.
    ZIVExactNumericType ZIVExactNumericType::operator+(std::int32_t in_right) const
    {
        return *this + ZIVExactNumericType(in_right);
    }

    ZIVExactNumericType ZIVExactNumericType::operator*(std::int32_t in_right) const
    {
        return *this * ZIVExactNumericType(in_right);
    }

    ZIVExactNumericType ZIVExactNumericType::operator*(std::int64_t in_right) const
    {
        return *this * ZIVExactNumericType(in_right);
    }

    ZIVExactNumericType ZIVExactNumericType::operator/(std::uint64_t in_right) const
    {
        return *this / ZIVExactNumericType(in_right);
    }

    // Unlike the built-in minus this flips the object itself and returns a reference to it, so
    // evaluating -x changes x. Negate a copy where the original is still needed.
    ZIVExactNumericType& ZIVExactNumericType::operator-()
    {
        m_sign = static_cast<std::int8_t>(-m_sign);
        return *this;
    }

    // The compound operators finish the whole calculation before assigning. An exception from it
    // leaves the left operand untouched, and a += a works.
    ZIVExactNumericType& ZIVExactNumericType::operator+=(const ZIVExactNumericType& in_right)
    {
        return *this = *this + in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator-=(const ZIVExactNumericType& in_right)
    {
        return *this = *this - in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator*=(const ZIVExactNumericType& in_right)
    {
        return *this = *this * in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator/=(const ZIVExactNumericType& in_right)
    {
        return *this = *this / in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator%=(const ZIVExactNumericType& in_right)
    {
        return *this = *this % in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator+=(std::int32_t in_right)
    {
        return *this = *this + in_right;
    }

    ZIVExactNumericType& ZIVExactNumericType::operator*=(std::int32_t in_right)
    {
        return *this = *this * in_right;
    }

    // Decides by zero first, then by sign, and only then by magnitude. Zeros must come first
    // because a zero may carry either sign and any exponent and still has to equal every other
    // zero.
    std::int32_t ZIVExactNumericType::Compare(const ZIVExactNumericType& in_left, const ZIVExactNumericType& in_right)
    {
        if (in_left.IsZero())
        {
            if (in_right.IsZero())
            {
                return 0;
            }
            return (0 < in_right.m_sign) ? -1 : 1;
        }
        if (in_right.IsZero())
        {
            // Against zero the sign of the left operand is already the answer.
            return in_left.m_sign;
        }
        if (in_left.m_sign != in_right.m_sign)
        {
            return (in_left.m_sign < in_right.m_sign) ? -1 : 1;
        }
        std::int32_t magnitudeOrder = 0;
        if (in_left.m_exponent == in_right.m_exponent)
        {
            magnitudeOrder = LargeInteger::Compare(in_left.m_magnitude, in_right.m_magnitude);
        }
        else if (in_right.m_exponent < in_left.m_exponent)
        {
            // An operand that overflows when brought down is the larger one.
            LargeInteger aligned(in_left.m_magnitude);
            // Comparing aligns like operator+ but treats overflow as an answer rather than an
            // error, so numbers of very different size can still be ordered.
            magnitudeOrder = ShiftDecimal(aligned, static_cast<std::int64_t>(in_left.m_exponent) - in_right.m_exponent)
                                 ? LargeInteger::Compare(aligned, in_right.m_magnitude)
                                 : 1;
        }
        else
        {
            // Mirror of the case above, with the right operand shifted: for 1.5 against 2, 2
            // becomes 20 and 15 is compared with 20.
            LargeInteger aligned(in_right.m_magnitude);
            magnitudeOrder = ShiftDecimal(aligned, static_cast<std::int64_t>(in_right.m_exponent) - in_left.m_exponent)
                                 ? LargeInteger::Compare(in_left.m_magnitude, aligned)
                                 : -1;
        }
        // Between two negative numbers the larger magnitude is the smaller value: -3 against -2
        // gives 1 * -1 = -1.
        return magnitudeOrder * in_left.m_sign;
    }
}
