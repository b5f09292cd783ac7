// Declarations shared by the interval value types: comparison and the scaling operators. Each
// type declares its own fields, constructors, Set and ToString, and uses these macros for the
// operator lists, which are identical across the family.
//
// Order: a negative value is below every non-negative one; two values of one sign compare their
// fields lexicographically, leading field first (reversed when negative). A negative zero is not
// equal to zero and sorts below it.
//
// Scaling: the right operand is an exact numeric, a double, a signed or unsigned 64-bit integer;
// float converts to double and narrower integers to the 64-bit form of their signedness.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALOPERATORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_INTERVALOPERATORS_H

#include <cstdint>

#define DROVO_INTERVAL_COMPARISON_DECLS(T)                     \
    bool operator==(const T& in_other) const;                  \
    bool operator!=(const T& in_other) const;                  \
    bool operator<(const T& in_other) const;                   \
    bool operator<=(const T& in_other) const;                  \
    bool operator>(const T& in_other) const;                   \
    bool operator>=(const T& in_other) const;

#define DROVO_INTERVAL_SCALING_DECLS(T, OP, ARG)               \
    T operator OP(const ZIVExactNumericType& ARG) const;       \
    T operator OP(double ARG) const;                           \
    T operator OP(float ARG) const;                            \
    T operator OP(std::int64_t ARG) const;                     \
    T operator OP(std::uint64_t ARG) const;                    \
    T operator OP(std::int32_t ARG) const;                     \
    T operator OP(std::uint32_t ARG) const;                    \
    T operator OP(std::int16_t ARG) const;                     \
    T operator OP(std::uint16_t ARG) const;                    \
    T operator OP(std::int8_t ARG) const;                      \
    T operator OP(std::uint8_t ARG) const;

// Multiply and Divide of the types with a fraction of a second; in_precision is the fraction
// precision, clamped into 0..9.
#define DROVO_INTERVAL_SECONDS_SCALING_DECLS(T, NAME, ARG)                         \
    T NAME(const ZIVExactNumericType& ARG, std::int16_t in_precision) const;       \
    T NAME(double ARG, std::int16_t in_precision) const;                           \
    T NAME(float ARG, std::int16_t in_precision) const;                            \
    T NAME(std::int64_t ARG, std::int16_t in_precision) const;                     \
    T NAME(std::uint64_t ARG, std::int16_t in_precision) const;                    \
    T NAME(std::int32_t ARG, std::int16_t in_precision) const;                     \
    T NAME(std::uint32_t ARG, std::int16_t in_precision) const;

#endif
