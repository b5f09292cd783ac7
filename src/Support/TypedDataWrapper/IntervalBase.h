// Bases of the interval value types: the members the family declares alike. Each type derives from
// WholeIntervalValue or FractionIntervalValue over itself and declares only its fields, sort-key
// length, constructors and what is its own; the definitions live in IntervalMembers.h and are
// instantiated in each type's source, so the bases add no state and no virtual calls.
//
// Order: a negative value is below every non-negative one; two values of one sign compare their
// fields lexicographically, leading field first (reversed when negative). A negative zero is not
// equal to zero and sorts below it.
//
// Scaling: the right operand is an exact numeric, a double, a signed or unsigned 64-bit integer;
// float converts to double and narrower integers to the 64-bit form of their signedness.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALBASE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALBASE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Drovo::Support
{
    class drovo_wstring;
    class ZIVExactNumericType;

    template <typename T>
    struct IntervalValue
    {
        // Without precisions (see each type for what Set checks then).
        void Set(const char* in_value, std::size_t in_length, bool in_throwOnError);
        void Set(const char* in_value, bool in_throwOnError);
        void Set(const std::string& in_value, bool in_throwOnError);
        void Set(const drovo_wstring& in_value, bool in_throwOnError);

        std::string ToString() const;

        bool IsValid() const;
        void Invalidate();

        T& Negate();

        // Writes T::SORT_KEY_LENGTH bytes whose unsigned byte order is the value order.
        std::size_t WriteSortKey(std::uint8_t* out_key) const;

        // Friends over T rather than members over the base, so that C++20 does not find a
        // reversed candidate equally good and call the comparison ambiguous.
        friend bool operator==(const T& in_left, const T& in_right) { return Equal(in_left, in_right); }
        friend bool operator!=(const T& in_left, const T& in_right) { return !Equal(in_left, in_right); }
        friend bool operator<(const T& in_left, const T& in_right) { return Less(in_left, in_right); }
        friend bool operator<=(const T& in_left, const T& in_right) { return !Less(in_right, in_left); }
        friend bool operator>(const T& in_left, const T& in_right) { return Less(in_right, in_left); }
        friend bool operator>=(const T& in_left, const T& in_right) { return !Less(in_left, in_right); }

    protected:
        static bool Equal(const T& in_left, const T& in_right);
        static bool Less(const T& in_left, const T& in_right);

        T& Self() { return static_cast<T&>(*this); }
        const T& Self() const { return static_cast<const T&>(*this); }
    };

#define DROVO_INTERVAL_SCALING_DECLS(T, OP, ARG)                                                                       \
    T operator OP(const ZIVExactNumericType& ARG) const;                                                               \
    T operator OP(double ARG) const;                                                                                   \
    T operator OP(float ARG) const;                                                                                    \
    T operator OP(std::int64_t ARG) const;                                                                             \
    T operator OP(std::uint64_t ARG) const;                                                                            \
    T operator OP(std::int32_t ARG) const;                                                                             \
    T operator OP(std::uint32_t ARG) const;                                                                            \
    T operator OP(std::int16_t ARG) const;                                                                             \
    T operator OP(std::uint16_t ARG) const;                                                                            \
    T operator OP(std::int8_t ARG) const;                                                                              \
    T operator OP(std::uint8_t ARG) const;

    // The types without a fraction: YEAR TO MONTH, DAY TO HOUR, DAY TO MINUTE, HOUR TO MINUTE and
    // the single-field type.
    template <typename T>
    struct WholeIntervalValue : IntervalValue<T>
    {
        using IntervalValue<T>::Set;
        // Optional sign, then the fields; the leading field must be below
        // 10^in_leadingFieldPrecision (9 in the forms that take none), else
        // DV_ERR_LEADING_PRECISION_EXCEEDED.
        void Set(const char* in_value, std::size_t in_length, std::uint32_t in_leadingFieldPrecision,
                 bool in_throwOnError);

        // An out-of-range result throws the invalid-value error.
        T operator+(const T& in_other) const;
        T operator-(const T& in_other) const;

        // Products beyond 999,999,999 (or an invalid left operand) throw
        // DV_ERR_INTERVAL_ARITH_OVERFLOW "*".
        DROVO_INTERVAL_SCALING_DECLS(T, *, in_factor)

        // The left operand must be valid. A zero or NaN divisor, or a quotient beyond
        // 999,999,999, throws DV_ERR_INTERVAL_ARITH_OVERFLOW "/". The part of the quotient below
        // the last field's unit is dropped.
        DROVO_INTERVAL_SCALING_DECLS(T, /, in_divisor)
    };

#undef DROVO_INTERVAL_SCALING_DECLS

// Multiply and Divide of the types with a fraction of a second; in_precision is the fraction
// precision, clamped into 0..9.
#define DROVO_INTERVAL_SECONDS_SCALING_DECLS(T, NAME, ARG)                                                             \
    T NAME(const ZIVExactNumericType& ARG, std::int16_t in_precision) const;                                           \
    T NAME(double ARG, std::int16_t in_precision) const;                                                               \
    T NAME(float ARG, std::int16_t in_precision) const;                                                                \
    T NAME(std::int64_t ARG, std::int16_t in_precision) const;                                                         \
    T NAME(std::uint64_t ARG, std::int16_t in_precision) const;                                                        \
    T NAME(std::int32_t ARG, std::int16_t in_precision) const;                                                         \
    T NAME(std::uint32_t ARG, std::int16_t in_precision) const;

    // The types with a Fraction of a second: DAY TO SECOND, HOUR TO SECOND, MINUTE TO SECOND and
    // SECOND. Fraction counts units of 10^-p seconds; p is not stored, every operation that
    // depends on it takes it as an argument. Without precisions Set checks nothing and Fraction
    // is the number written ('.05' gives 5).
    template <typename T>
    struct FractionIntervalValue : IntervalValue<T>
    {
        using IntervalValue<T>::Set;
        using IntervalValue<T>::ToString;

        // With precisions: the leading field must be below 10^in_leadingPrecision and the fraction
        // may have at most in_fractionalPrecision digits; Fraction is scaled to that precision
        // ('.5' at 3 gives 500). Errors: DV_ERR_LEADING_PRECISION_EXCEEDED,
        // DV_ERR_FRACTIONAL_PRECISION_EXCEEDED, the invalid-value error.
        void Set(const char* in_value, std::size_t in_length, std::uint32_t in_leadingPrecision,
                 std::uint32_t in_fractionalPrecision, bool in_throwOnError);

        // The fraction padded to in_precision digits, shown when not zero or when
        // in_showZeroFraction is set (and in_precision is not 0). A Fraction with more digits than
        // in_precision throws InvalidArgumentException (DV_ERR_INVALID_ARG). ToString() writes
        // the fraction with its own number of digits.
        std::string ToString(std::uint16_t in_precision, bool in_showZeroFraction) const;

        // The sum at fraction precision in_precision (0..9). An out-of-range result throws the
        // invalid-value error; a zero result is not negative.
        T Add(const T& in_other, std::int16_t in_precision) const;
        T Subtract(const T& in_other, std::int16_t in_precision) const;

        // Products beyond 999,999,999 (or an invalid left operand) throw
        // DV_ERR_INTERVAL_ARITH_OVERFLOW "*". A zero product keeps the left operand's sign.
        DROVO_INTERVAL_SECONDS_SCALING_DECLS(T, Multiply, in_factor)

        // The left operand must be valid. The fraction of the quotient is carried into the
        // seconds; a zero or NaN divisor, or a quotient beyond 999,999,999, throws
        // DV_ERR_INTERVAL_ARITH_OVERFLOW "/".
        DROVO_INTERVAL_SECONDS_SCALING_DECLS(T, Divide, in_divisor)

        // Cuts Fraction to its first in_precision digits; returns 0 when nothing was cut, else 5
        // for a negative value and 6 for the others.
        std::int32_t TruncateFraction(std::int16_t in_precision);
    };

#undef DROVO_INTERVAL_SECONDS_SCALING_DECLS
}

// The constructors from text every interval type has, through Set without precisions. The
// pointer forms are templates over the character type so that a literal 0 given as the first
// field is never taken for a null text.
#define DROVO_INTERVAL_TEXT_CONSTRUCTORS(T)                                                                            \
    template <typename C, typename = std::enable_if_t<std::is_same_v<C, char>>>                                        \
    T(const C* in_value, std::size_t in_length, bool in_throwOnError) : T()                                            \
    {                                                                                                                  \
        Set(in_value, in_length, in_throwOnError);                                                                     \
    }                                                                                                                  \
    template <typename C, typename = std::enable_if_t<std::is_same_v<C, char>>>                                        \
    T(const C* in_value, bool in_throwOnError) : T()                                                                   \
    {                                                                                                                  \
        Set(in_value, in_throwOnError);                                                                                \
    }                                                                                                                  \
    T(const std::string& in_value, bool in_throwOnError);                                                              \
    T(const drovo_wstring& in_value, bool in_throwOnError);

#endif
