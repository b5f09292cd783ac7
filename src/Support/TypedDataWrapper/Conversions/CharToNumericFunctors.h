// Character sources (CHAR, VARCHAR, LONGVARCHAR and the wide WCHAR, WVARCHAR, WLONGVARCHAR) to
// the C numeric types BIT, NUMERIC, the integers, FLOAT and DOUBLE, over the cores of
// CharToNumeric.h and CharToDouble.h. Every body but FLOAT and DOUBLE reports the target size
// first; FLOAT and DOUBLE leave the length as the caller set it. A null target still converts
// (into a scratch value) and posts. C LONG has narrow sources only. Wide functors hold the
// source encoding.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTONUMERICFUNCTORS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_CHARTONUMERICFUNCTORS_H

#include "Support/EncodingType.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>
#include <type_traits>

namespace Drovo::Support
{
    constexpr bool IsCharToNumericNarrowSource(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_CHAR <= in_sqlType) && (in_sqlType <= ZIV_SQL_LONGVARCHAR);
    }
    constexpr bool IsCharToNumericWideSource(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_WCHAR <= in_sqlType) && (in_sqlType <= ZIV_SQL_WLONGVARCHAR);
    }
    // BIT, the integers, FLOAT and DOUBLE (NUMERIC has state of its own).
    constexpr bool IsCharToNumericTarget(std::int32_t in_sqlType, std::int32_t in_cType)
    {
        return (ZIV_C_BIT == in_cType) || ((ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_DOUBLE) &&
                                           ((ZIV_C_LONG != in_cType) || IsCharToNumericNarrowSource(in_sqlType)));
    }

    template <std::int32_t S, std::int32_t C>
    class SqlToCFunctor<S, C, std::enable_if_t<IsCharToNumericNarrowSource(S) && IsCharToNumericTarget(S, C)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);
    };

    template <std::int32_t S, std::int32_t C>
    class SqlToCFunctor<S, C, std::enable_if_t<IsCharToNumericWideSource(S) && IsCharToNumericTarget(S, C)>>
    {
    public:
        explicit SqlToCFunctor(EncodingType in_sourceEncoding) : m_sourceEncoding(in_sourceEncoding) {}
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        EncodingType m_sourceEncoding;
    };

    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsCharToNumericNarrowSource(S)>>
    {
    public:
        SqlToCFunctor(std::int16_t in_precision, std::int16_t in_scale) : m_scale(in_scale), m_precision(in_precision)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        std::int16_t m_scale;
        std::int16_t m_precision;
    };

    template <std::int32_t S>
    class SqlToCFunctor<S, ZIV_C_NUMERIC, std::enable_if_t<IsCharToNumericWideSource(S)>>
    {
    public:
        SqlToCFunctor(EncodingType in_sourceEncoding, std::int16_t in_precision, std::int16_t in_scale)
            : m_sourceEncoding(in_sourceEncoding), m_scale(in_scale), m_precision(in_precision)
        {
        }
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener);

    private:
        EncodingType m_sourceEncoding;
        std::int16_t m_scale;
        std::int16_t m_precision;
    };
}

#endif
