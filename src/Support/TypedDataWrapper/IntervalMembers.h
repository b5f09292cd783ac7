// Member definitions shared by the interval types, as macros over the type name: each type's
// source specialises IntervalImpl::IntervalTraits and then expands the macros that fit it. Only
// the sources of the interval types include this file.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALMEMBERS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALMEMBERS_H

#include "Support/TypedDataWrapper/IntervalImpl.h"

namespace Drovo::Support::IntervalImpl
{
    // Leading precision of the forms of Set that take none, for the types without a fraction.
    inline constexpr std::uint32_t DEFAULT_LEADING_PRECISION = 9;

    // What Set checks when the caller gives no precision: the types without a fraction check the
    // leading field against nine digits, the types with a fraction check nothing.
    template <typename T>
    Precisions DefaultPrecisions()
    {
        Precisions precisions;
        if constexpr (!IntervalTraits<T>::HAS_FRACTION)
        {
            precisions.Leading = &DEFAULT_LEADING_PRECISION;
        }
        return precisions;
    }
}

// Construction from nothing and from text, Set without precisions, validity, order, Negate and
// the sort key.
#define DROVO_INTERVAL_DEFINE_SHARED_MEMBERS(T)                                                            \
    T::T() { IntervalImpl::Zero(*this); }                                                                  \
    T::T(const std::string& in_value, bool in_throwOnError)                                                \
    {                                                                                                      \
        IntervalImpl::Zero(*this);                                                                         \
        Set(in_value, in_throwOnError);                                                                    \
    }                                                                                                      \
    T::T(const drovo_wstring& in_value, bool in_throwOnError)                                              \
    {                                                                                                      \
        IntervalImpl::Zero(*this);                                                                         \
        Set(in_value, in_throwOnError);                                                                    \
    }                                                                                                      \
    void T::Set(const char* in_value, std::size_t in_length, bool in_throwOnError)                         \
    {                                                                                                      \
        IntervalImpl::Parse(*this, in_value, in_length, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError); \
    }                                                                                                      \
    void T::Set(const char* in_value, bool in_throwOnError)                                                \
    {                                                                                                      \
        IntervalImpl::Parse(*this, in_value, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError);       \
    }                                                                                                      \
    void T::Set(const std::string& in_value, bool in_throwOnError)                                         \
    {                                                                                                      \
        IntervalImpl::Parse(                                                                               \
            *this, in_value.c_str(), in_value.size(), IntervalImpl::DefaultPrecisions<T>(), in_throwOnError); \
    }                                                                                                      \
    void T::Set(const drovo_wstring& in_value, bool in_throwOnError)                                       \
    {                                                                                                      \
        IntervalImpl::Parse(*this, in_value, IntervalImpl::DefaultPrecisions<T>(), in_throwOnError);       \
    }                                                                                                      \
    std::string T::ToString() const { return IntervalImpl::ToString(*this); }                              \
    bool T::IsValid() const { return IntervalImpl::IsValid(*this); }                                       \
    void T::Invalidate() { IntervalImpl::Invalidate(*this); }                                              \
    bool T::operator==(const T& in_other) const { return IntervalImpl::Equal(*this, in_other); }           \
    bool T::operator!=(const T& in_other) const { return !IntervalImpl::Equal(*this, in_other); }          \
    bool T::operator<(const T& in_other) const { return IntervalImpl::Less(*this, in_other); }             \
    bool T::operator<=(const T& in_other) const { return !IntervalImpl::Less(in_other, *this); }           \
    bool T::operator>(const T& in_other) const { return IntervalImpl::Less(in_other, *this); }             \
    bool T::operator>=(const T& in_other) const { return !IntervalImpl::Less(*this, in_other); }           \
    T& T::Negate()                                                                                         \
    {                                                                                                      \
        IsNegative = !IsNegative;                                                                          \
        return *this;                                                                                      \
    }                                                                                                      \
    std::size_t T::WriteSortKey(std::uint8_t* out_key) const { return IntervalImpl::WriteSortKey(*this, out_key); }

// The types without a fraction: Set and the constructor with a leading precision, + and -, and
// the scaling operators. FLIP_ONLY_WHEN_NEGATIVE: a double factor or divisor flips the sign only
// when the result is not zero (the single-field type).
#define DROVO_INTERVAL_DEFINE_WHOLE_MEMBERS(T, FLIP_ONLY_WHEN_NEGATIVE)                                    \
    T::T(const drovo_wstring& in_value, std::uint32_t in_leadingFieldPrecision, bool in_throwOnError)      \
    {                                                                                                      \
        IntervalImpl::Zero(*this);                                                                         \
        IntervalImpl::Precisions precisions;                                                               \
        precisions.Leading = &in_leadingFieldPrecision;                                                    \
        IntervalImpl::Parse(*this, in_value, precisions, in_throwOnError);                                 \
    }                                                                                                      \
    void T::Set(const char* in_value, std::size_t in_length, std::uint32_t in_leadingFieldPrecision, bool in_throwOnError) \
    {                                                                                                      \
        IntervalImpl::Precisions precisions;                                                               \
        precisions.Leading = &in_leadingFieldPrecision;                                                    \
        IntervalImpl::Parse(*this, in_value, in_length, precisions, in_throwOnError);                      \
    }                                                                                                      \
    T T::operator+(const T& in_other) const { return IntervalImpl::Add(*this, in_other, false, "+"); }     \
    T T::operator-(const T& in_other) const { return IntervalImpl::Add(*this, in_other, true, "-"); }      \
    T T::operator*(const ZIVExactNumericType& in_factor) const { return IntervalImpl::MultiplyExact(*this, in_factor); } \
    T T::operator*(double in_factor) const                                                                 \
    {                                                                                                      \
        return IntervalImpl::MultiplyDouble(*this, in_factor, FLIP_ONLY_WHEN_NEGATIVE);                    \
    }                                                                                                      \
    T T::operator*(float in_factor) const { return *this * static_cast<double>(in_factor); }               \
    T T::operator*(std::int64_t in_factor) const                                                           \
    {                                                                                                      \
        return IntervalImpl::MultiplyInteger(*this, IntervalImpl::Magnitude(in_factor), in_factor < 0);    \
    }                                                                                                      \
    T T::operator*(std::uint64_t in_factor) const { return IntervalImpl::MultiplyInteger(*this, in_factor, false); } \
    T T::operator*(std::int32_t in_factor) const { return *this * static_cast<std::int64_t>(in_factor); }  \
    T T::operator*(std::uint32_t in_factor) const { return *this * static_cast<std::uint64_t>(in_factor); } \
    T T::operator*(std::int16_t in_factor) const { return *this * static_cast<std::int64_t>(in_factor); }  \
    T T::operator*(std::uint16_t in_factor) const { return *this * static_cast<std::uint64_t>(in_factor); } \
    T T::operator*(std::int8_t in_factor) const { return *this * static_cast<std::int64_t>(in_factor); }   \
    T T::operator*(std::uint8_t in_factor) const { return *this * static_cast<std::uint64_t>(in_factor); } \
    T T::operator/(const ZIVExactNumericType& in_divisor) const { return IntervalImpl::DivideExact(*this, in_divisor); } \
    T T::operator/(double in_divisor) const                                                                \
    {                                                                                                      \
        return IntervalImpl::DivideDouble(*this, in_divisor, FLIP_ONLY_WHEN_NEGATIVE);                     \
    }                                                                                                      \
    T T::operator/(float in_divisor) const { return *this / static_cast<double>(in_divisor); }             \
    T T::operator/(std::int64_t in_divisor) const                                                          \
    {                                                                                                      \
        return IntervalImpl::DivideInteger(*this, IntervalImpl::Magnitude(in_divisor), in_divisor < 0);    \
    }                                                                                                      \
    T T::operator/(std::uint64_t in_divisor) const { return IntervalImpl::DivideInteger(*this, in_divisor, false); } \
    T T::operator/(std::int32_t in_divisor) const { return *this / static_cast<std::int64_t>(in_divisor); } \
    T T::operator/(std::uint32_t in_divisor) const { return *this / static_cast<std::uint64_t>(in_divisor); } \
    T T::operator/(std::int16_t in_divisor) const { return *this / static_cast<std::int64_t>(in_divisor); } \
    T T::operator/(std::uint16_t in_divisor) const { return *this / static_cast<std::uint64_t>(in_divisor); } \
    T T::operator/(std::int8_t in_divisor) const { return *this / static_cast<std::int64_t>(in_divisor); }  \
    T T::operator/(std::uint8_t in_divisor) const { return *this / static_cast<std::uint64_t>(in_divisor); }

// The multi-field types without a fraction: += and the sort-key constructor that always validates.
#define DROVO_INTERVAL_DEFINE_PLUS_ASSIGN(T)                                                               \
    T& T::operator+=(const T& in_other)                                                                    \
    {                                                                                                      \
        IntervalImpl::AddInPlace(*this, in_other);                                                         \
        return *this;                                                                                      \
    }

#define DROVO_INTERVAL_DEFINE_VALIDATING_SORT_KEY_CONSTRUCTOR(T)                                           \
    T::T(const std::uint8_t* in_sortKey) { IntervalImpl::ReadSortKey(*this, in_sortKey, true); }

// The types with a fraction: Set and the constructor with precisions, ToString with a precision,
// Add, Subtract, Multiply, Divide and TruncateFraction.
#define DROVO_INTERVAL_DEFINE_FRACTION_MEMBERS(T)                                                          \
    T::T(const drovo_wstring& in_value,                                                                    \
         std::uint32_t in_leadingPrecision,                                                                \
         std::uint32_t in_fractionalPrecision,                                                             \
         bool in_throwOnError)                                                                             \
    {                                                                                                      \
        IntervalImpl::Zero(*this);                                                                         \
        IntervalImpl::Precisions precisions;                                                               \
        precisions.Leading = &in_leadingPrecision;                                                         \
        precisions.Fractional = &in_fractionalPrecision;                                                   \
        IntervalImpl::Parse(*this, in_value, precisions, in_throwOnError);                                 \
    }                                                                                                      \
    void T::Set(const char* in_value,                                                                      \
                std::size_t in_length,                                                                     \
                std::uint32_t in_leadingPrecision,                                                         \
                std::uint32_t in_fractionalPrecision,                                                      \
                bool in_throwOnError)                                                                      \
    {                                                                                                      \
        IntervalImpl::Precisions precisions;                                                               \
        precisions.Leading = &in_leadingPrecision;                                                         \
        precisions.Fractional = &in_fractionalPrecision;                                                   \
        IntervalImpl::Parse(*this, in_value, in_length, precisions, in_throwOnError);                      \
    }                                                                                                      \
    std::string T::ToString(std::uint16_t in_precision, bool in_showZeroFraction) const                    \
    {                                                                                                      \
        return IntervalImpl::ToString(*this, in_precision, in_showZeroFraction);                           \
    }                                                                                                      \
    T T::Add(const T& in_other, std::int16_t in_precision) const                                           \
    {                                                                                                      \
        return IntervalImpl::AddFraction(*this, in_other, false, in_precision, "+");                       \
    }                                                                                                      \
    T T::Subtract(const T& in_other, std::int16_t in_precision) const                                      \
    {                                                                                                      \
        return IntervalImpl::AddFraction(*this, in_other, true, in_precision, "-");                        \
    }                                                                                                      \
    T T::Multiply(const ZIVExactNumericType& in_factor, std::int16_t in_precision) const                   \
    {                                                                                                      \
        return IntervalImpl::MultiplyExactFraction(*this, in_factor, in_precision);                        \
    }                                                                                                      \
    T T::Multiply(double in_factor, std::int16_t in_precision) const                                       \
    {                                                                                                      \
        return IntervalImpl::MultiplyDoubleFraction(*this, in_factor, in_precision);                       \
    }                                                                                                      \
    T T::Multiply(float in_factor, std::int16_t in_precision) const                                        \
    {                                                                                                      \
        return Multiply(static_cast<double>(in_factor), in_precision);                                     \
    }                                                                                                      \
    T T::Multiply(std::int64_t in_factor, std::int16_t in_precision) const                                 \
    {                                                                                                      \
        return IntervalImpl::MultiplyIntegerFraction(                                                      \
            *this, IntervalImpl::Magnitude(in_factor), in_factor < 0, in_precision);                       \
    }                                                                                                      \
    T T::Multiply(std::uint64_t in_factor, std::int16_t in_precision) const                                \
    {                                                                                                      \
        return IntervalImpl::MultiplyIntegerFraction(*this, in_factor, false, in_precision);               \
    }                                                                                                      \
    T T::Multiply(std::int32_t in_factor, std::int16_t in_precision) const                                 \
    {                                                                                                      \
        return Multiply(static_cast<std::int64_t>(in_factor), in_precision);                              \
    }                                                                                                      \
    T T::Multiply(std::uint32_t in_factor, std::int16_t in_precision) const                                \
    {                                                                                                      \
        return Multiply(static_cast<std::uint64_t>(in_factor), in_precision);                              \
    }                                                                                                      \
    T T::Divide(const ZIVExactNumericType& in_divisor, std::int16_t in_precision) const                    \
    {                                                                                                      \
        return IntervalImpl::DivideExactFraction(*this, in_divisor, in_precision);                         \
    }                                                                                                      \
    T T::Divide(double in_divisor, std::int16_t in_precision) const                                        \
    {                                                                                                      \
        return IntervalImpl::DivideDoubleFraction(*this, in_divisor, in_precision);                        \
    }                                                                                                      \
    T T::Divide(float in_divisor, std::int16_t in_precision) const                                         \
    {                                                                                                      \
        return Divide(static_cast<double>(in_divisor), in_precision);                                      \
    }                                                                                                      \
    T T::Divide(std::int64_t in_divisor, std::int16_t in_precision) const                                  \
    {                                                                                                      \
        return IntervalImpl::DivideIntegerFraction(                                                        \
            *this, IntervalImpl::Magnitude(in_divisor), in_divisor < 0, in_precision);                     \
    }                                                                                                      \
    T T::Divide(std::uint64_t in_divisor, std::int16_t in_precision) const                                 \
    {                                                                                                      \
        return IntervalImpl::DivideIntegerFraction(*this, in_divisor, false, in_precision);                \
    }                                                                                                      \
    T T::Divide(std::int32_t in_divisor, std::int16_t in_precision) const                                  \
    {                                                                                                      \
        return Divide(static_cast<std::int64_t>(in_divisor), in_precision);                                \
    }                                                                                                      \
    T T::Divide(std::uint32_t in_divisor, std::int16_t in_precision) const                                 \
    {                                                                                                      \
        return Divide(static_cast<std::uint64_t>(in_divisor), in_precision);                               \
    }                                                                                                      \
    std::int32_t T::TruncateFraction(std::int16_t in_precision)                                            \
    {                                                                                                      \
        return IntervalImpl::TruncateFraction(*this, in_precision);                                        \
    }                                                                                                      \
    T::T(const std::uint8_t* in_sortKey) { IntervalImpl::ReadSortKey(*this, in_sortKey, true); }

#endif
