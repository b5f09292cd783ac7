// SQL NUMERIC and DECIMAL (a ZIVExactNumericType) to the fixed-size C types: the integers,
// FLOAT, DOUBLE, NUMERIC, BIT and the single-field intervals. Every body writes the target size
// first. Out of range posts "NumericValOutOfRange" (0 non-negative, 1 negative); an integer out
// of range still receives what the narrowing returned. Dropped fraction digits post
// "FractionalTrunc" (1 non-negative, 0 negative). Intervals whose field needs more digits than
// the leading precision (or above 999999999) post "IntervalFieldOverflow" and keep only their
// sign. Text targets: NumericTypesConversion.h; C BINARY and multi-field intervals: their own
// families.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_EXACTTOC_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_EXACTTOC_H

#include "Support/TypedDataWrapper/Conversions/NumericTypesConversion.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    class ZIVExactNumericType;

    // Integers, FLOAT, DOUBLE, BIT.
    constexpr bool IsExactToCNumberTarget(std::int32_t in_cType)
    {
        return (ZIV_C_BIT == in_cType) || ((ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_DOUBLE));
    }
    constexpr bool IsExactToCIntervalTarget(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_YEAR == in_cType) || (ZIV_C_INTERVAL_MONTH == in_cType) ||
               (ZIV_C_INTERVAL_DAY == in_cType) || (ZIV_C_INTERVAL_HOUR == in_cType) ||
               (ZIV_C_INTERVAL_MINUTE == in_cType) || (ZIV_C_INTERVAL_SECOND == in_cType);
    }

    // FLOAT and DOUBLE without a length: true when the value was in range (else posted).
    bool ConvertExactNumericToFloat(const ZIVExactNumericType& in_value, float* out_target,
                                    IConversionListener* in_listener);
    bool ConvertExactNumericToDouble(const ZIVExactNumericType& in_value, double* out_target,
                                     IConversionListener* in_listener);
    // Single-field interval with leading precision and (SECOND) seconds precision.
    void ConvertExactNumericToInterval(const ZIVExactNumericType& in_value, std::int32_t in_cType,
                                       std::uint64_t in_leadingPrecision, std::int16_t in_secondsPrecision,
                                       void* out_target, std::int64_t* io_targetLength,
                                       IConversionListener* in_listener);

    template <std::int32_t S, std::int32_t C>
    class SqlToCFunctor<S, C, std::enable_if_t<IsExactToCSource(S) && IsExactToCNumberTarget(C)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsExactToCSource(S)>>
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
    class SqlToCFunctor<S, C, std::enable_if_t<IsExactToCSource(S) && IsExactToCIntervalTarget(C)>>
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
