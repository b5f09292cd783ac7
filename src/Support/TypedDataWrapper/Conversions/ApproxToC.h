// SQL REAL (a 32-bit float) and SQL FLOAT/DOUBLE (a 64-bit double) to the C types: text,
// BIT, NUMERIC, the integers, FLOAT, DOUBLE and the single-field intervals. FLOAT and DOUBLE
// share every body; REAL prints 7 significant digits instead of 15, checks ranges and fractions
// in single precision and keeps 9 significant digits for NUMERIC instead of 17.
//
// Results: whole digits that do not fit a text target, values outside an integer, BIT, NUMERIC
// or FLOAT range post "NumericValOutOfRange" and write nothing (a C FLOAT keeps the narrowed
// value); dropped digits post "FractionalTrunc"; interval fields too wide post
// "IntervalFieldOverflow" and leave the structure cleared with its type and sign.
// The integer, BIT, NUMERIC and FLOAT bodies check and post also with a null target.
// REAL to C FLOAT and FLOAT/DOUBLE to C DOUBLE are plain copies of the value; C BINARY and the
// multi-field intervals belong to their own families.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_APPROXTOC_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_APPROXTOC_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/BinaryToCFunctors.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

struct tagSQL_INTERVAL_STRUCT;

namespace Drovo::Support
{
    class ZIVExactNumericType;

    constexpr bool IsApproxToCSource(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_REAL == in_sqlType) || (ZIV_SQL_FLOAT == in_sqlType) || (ZIV_SQL_DOUBLE == in_sqlType);
    }
    constexpr bool IsApproxToCIntegerTarget(std::int32_t in_cType)
    {
        return (ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_LONG);
    }
    constexpr bool IsApproxToCIntervalTarget(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_YEAR == in_cType) || (ZIV_C_INTERVAL_MONTH == in_cType) ||
               (ZIV_C_INTERVAL_DAY == in_cType) || (ZIV_C_INTERVAL_HOUR == in_cType) ||
               (ZIV_C_INTERVAL_MINUTE == in_cType) || (ZIV_C_INTERVAL_SECOND == in_cType);
    }

    // Shared bodies; in_significantDigits is 7 for REAL and 15 for FLOAT/DOUBLE.
    void ConvertApproxToChar(double in_value, std::uint16_t in_significantDigits, void* out_target,
                             std::int64_t* io_targetLength, IConversionListener* in_listener);
    void ConvertApproxToWChar(double in_value, std::uint16_t in_significantDigits, EncodingType in_encoding,
                              void* out_target, std::int64_t* io_targetLength, IConversionListener* in_listener);
    // Integer targets: T is the C storage; F is float (REAL) or double (FLOAT, DOUBLE), the
    // precision of the checks.
    template <typename T, typename F>
    void ConvertApproxToInteger(F in_value, T* out_target, IConversionListener* in_listener);
    void ConvertApproxToBit(double in_value, std::uint8_t* out_target, IConversionListener* in_listener);
    void ConvertDoubleToFloat(double in_value, float* out_target, IConversionListener* in_listener);
    // Single-field intervals (in_cType a ZIV_C_INTERVAL_* code of one field); F as above.
    template <typename F>
    void ConvertApproxToInterval(F in_value, std::int32_t in_cType, std::uint64_t in_leadingPrecision,
                                 std::int16_t in_secondsPrecision, tagSQL_INTERVAL_STRUCT* out_target,
                                 IConversionListener* in_listener);

    // REAL, FLOAT, DOUBLE to C CHAR.
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_CHAR, std::enable_if_t<IsApproxToCSource(S)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    // To C WCHAR in the target encoding.
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_WCHAR, std::enable_if_t<IsApproxToCSource(S)>>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_encoding) : m_encoding(in_encoding) {}
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        EncodingType m_encoding;
    };

    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_BIT, std::enable_if_t<IsApproxToCSource(S)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    // To C NUMERIC at the target's precision and scale.
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsApproxToCSource(S)>>
    {
    public:
        SqlToCFunctor(std::int16_t in_precision, std::int16_t in_scale) : m_precision(in_precision), m_scale(in_scale)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::int16_t m_precision;
        std::int16_t m_scale;
    };

    template <std::int32_t S, std::int32_t C>
    class SqlToCFunctor<S, C, std::enable_if_t<IsApproxToCSource(S) && IsApproxToCIntegerTarget(C)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    // FLOAT, DOUBLE to C FLOAT (narrowed, range checked).
    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_FLOAT, std::enable_if_t<(ZIV_SQL_FLOAT == S) || (ZIV_SQL_DOUBLE == S)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    // REAL to C DOUBLE (widened).
    template <>
    class SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_DOUBLE, void>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    // The same layout on both sides: the value is copied.
    template <>
    class SqlToCFunctor<ZIV_SQL_REAL, ZIV_C_FLOAT, void> : public SameLayoutCopyFunctor<4>
    {
    };
    template <>
    class SqlToCFunctor<ZIV_SQL_FLOAT, ZIV_C_DOUBLE, void> : public SameLayoutCopyFunctor<8>
    {
    };
    template <>
    class SqlToCFunctor<ZIV_SQL_DOUBLE, ZIV_C_DOUBLE, void> : public SameLayoutCopyFunctor<8>
    {
    };

    // Single-field intervals: the leading precision and, for SECOND, the seconds precision.
    template <std::int32_t S, std::int32_t C>
    class SqlToCFunctor<S, C, std::enable_if_t<IsApproxToCSource(S) && IsApproxToCIntervalTarget(C)>>
    {
    public:
        explicit SqlToCFunctor(std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision = 0)
            : m_leadingPrecision(in_leadingPrecision), m_secondsPrecision(in_secondsPrecision)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::uint64_t m_leadingPrecision;
        std::int16_t m_secondsPrecision;
    };
}

#endif
