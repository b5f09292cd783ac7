// ZIVSecondInterval: a value of INTERVAL SECOND: whole fields, a Fraction of a second and the sign.
// Follows the contract of the interval family stated in ZIVSingleFieldInterval.h, with Fraction as
// the last field; valid when Second is at most 999,999,999. Fraction is never range-checked.
// Fraction counts units of 10^-p seconds; the precision p is not stored, every operation that
// depends on it takes it as an argument. Values are comparable only at one precision. Text: an
// optional sign, then the fields ('4.25', '-4'), the fraction after a '.' optional. Set with
// in_throwOnError false marks any failure with 4294967295 in every field. Invalid-value error:
// DV_ERR_INVALID_SECOND_INTERVAL_VALUE.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSECONDINTERVAL_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_ZIVSECONDINTERVAL_H

#include "Support/TypedDataWrapper/IntervalOperators.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    struct ZIVSecondInterval
    {
        std::uint32_t Second;
        std::uint32_t Fraction;
        bool IsNegative;

        // Length of the sort key in bytes.
        static constexpr std::size_t SORT_KEY_LENGTH = 9;

        ZIVSecondInterval();

        // Throws the invalid-value error when the whole fields break their bounds.
        ZIVSecondInterval(std::uint32_t in_second, std::uint32_t in_fraction, bool in_isNegative);

        // From text, through Set without precisions.
        // Templates over the character type so that a literal 0 given as the first field is never
        // taken for a null text.
        template <typename C, typename = std::enable_if_t<std::is_same_v<C, char>>>
        ZIVSecondInterval(const C* in_value, std::size_t in_length, bool in_throwOnError) : ZIVSecondInterval()
        {
            Set(in_value, in_length, in_throwOnError);
        }
        template <typename C, typename = std::enable_if_t<std::is_same_v<C, char>>>
        ZIVSecondInterval(const C* in_value, bool in_throwOnError) : ZIVSecondInterval()
        {
            Set(in_value, in_throwOnError);
        }
        ZIVSecondInterval(const std::string& in_value, bool in_throwOnError);
        ZIVSecondInterval(const drovo_wstring& in_value, bool in_throwOnError);
        // From text, through Set with precisions.
        ZIVSecondInterval(
            const drovo_wstring& in_value,
            std::uint32_t in_leadingPrecision,
            std::uint32_t in_fractionalPrecision,
            bool in_throwOnError);

        // From a key written by WriteSortKey; an invalid value throws.
        explicit ZIVSecondInterval(const std::uint8_t* in_sortKey);

        // With precisions: the leading field must be below 10^in_leadingPrecision and the fraction
        // may have at most in_fractionalPrecision digits; Fraction is scaled to that precision
        // ('.5' at 3 gives 500). Errors: DV_ERR_LEADING_PRECISION_EXCEEDED,
        // DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, the invalid-value error.
        void Set(
            const char* in_value,
            std::size_t in_length,
            std::uint32_t in_leadingPrecision,
            std::uint32_t in_fractionalPrecision,
            bool in_throwOnError);
        // Without precisions: Fraction is the number written ('.05' gives 5).
        void Set(const char* in_value, std::size_t in_length, bool in_throwOnError);
        void Set(const char* in_value, bool in_throwOnError);
        void Set(const std::string& in_value, bool in_throwOnError);
        void Set(const drovo_wstring& in_value, bool in_throwOnError);

        // The fraction padded to in_precision digits, shown when not zero or when
        // in_showZeroFraction is set (and in_precision is not 0). A Fraction with more digits than
        // in_precision throws InvalidArgumentException (DV_ERR_INVALID_ARG).
        std::string ToString(std::uint16_t in_precision, bool in_showZeroFraction) const;
        // The fraction with its own number of digits.
        std::string ToString() const;

        bool IsValid() const;
        void Invalidate();

        DROVO_INTERVAL_COMPARISON_DECLS(ZIVSecondInterval)

        ZIVSecondInterval& Negate();

        // The sum at fraction precision in_precision (0..9). An out-of-range result throws the
        // invalid-value error; a zero result is not negative.
        ZIVSecondInterval Add(const ZIVSecondInterval& in_other, std::int16_t in_precision) const;
        ZIVSecondInterval Subtract(const ZIVSecondInterval& in_other, std::int16_t in_precision) const;

        // Products beyond 999,999,999 (or an invalid left operand) throw
        // DV_ERR_INTERVAL_ARITH_OVERFLOW "*". A zero product keeps the left operand's sign.
        DROVO_INTERVAL_SECONDS_SCALING_DECLS(ZIVSecondInterval, Multiply, in_factor)

        // The left operand must be valid. The fraction of the quotient is carried into the
        // seconds; a zero or NaN divisor, or a quotient beyond 999,999,999, throws
        // DV_ERR_INTERVAL_ARITH_OVERFLOW "/".
        DROVO_INTERVAL_SECONDS_SCALING_DECLS(ZIVSecondInterval, Divide, in_divisor)

        // Cuts Fraction to its first in_precision digits; returns 0 when nothing was cut, else 5
        // for a negative value and 6 for the others.
        std::int32_t TruncateFraction(std::int16_t in_precision);

        // Writes SORT_KEY_LENGTH bytes whose unsigned byte order is the value order.
        std::size_t WriteSortKey(std::uint8_t* out_key) const;
    };
}

#endif
