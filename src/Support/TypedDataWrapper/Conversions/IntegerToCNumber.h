// SQL integer (51..58) to C BIT (1), NUMERIC (4), FLOAT (16) and DOUBLE (17).
// - BIT: only 0 and 1; anything else is "NumericValOutOfRange" (0 above, 1 below), reported
//   even for a null target.
// - NUMERIC: the target precision and scale are fixed at construction; too many integer digits
//   is "NumericValOutOfRange" (0 non-negative, 1 negative), digits cut by a negative scale are
//   "FractionalTrunc" (1 non-negative, 0 negative). A null target converts into a scratch value,
//   so it reports the same results.
// - FLOAT, DOUBLE: the nearest value; lost precision is not reported.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCNUMBER_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCNUMBER_H

#include "Support/TypedDataWrapper/Conversions/IntegerToCTypeSets.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctor.h"

#include <cstdint>
#include <type_traits>

struct tagSQL_NUMERIC_STRUCT;

namespace Drovo::Support
{
    // Bodies without a functor, for an integer storage T. The target of ConvertIntegerToBit is
    // never null; the others accept null.
    template <typename T>
    void ConvertIntegerToBit(T in_value, std::uint8_t* out_target, IConversionListener* in_listener);
    template <typename T>
    void ConvertIntegerToNumeric(const void* in_source, tagSQL_NUMERIC_STRUCT* out_target, std::int16_t in_precision,
                                 std::int16_t in_scale, IConversionListener* in_listener);
    template <typename T>
    void ConvertIntegerToFloat(const void* in_source, void* out_target, std::int64_t* io_targetLength);
    template <typename T>
    void ConvertIntegerToDouble(const void* in_source, void* out_target, std::int64_t* io_targetLength);

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_BIT, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_NUMERIC, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        SqlToCFunctor(std::int16_t in_precision, std::int16_t in_scale) : m_precision(in_precision), m_scale(in_scale)
        {
        }

        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;

    private:
        std::int16_t m_precision;
        std::int16_t m_scale;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_FLOAT, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };

    template <std::int32_t SqlType>
    class SqlToCFunctor<SqlType, ZIV_C_DOUBLE, std::enable_if_t<IsSqlIntegerType(SqlType)>>
    {
    public:
        void operator()(const void* in_source, std::int64_t in_sourceLength, void* out_target,
                        std::int64_t* io_targetLength, IConversionListener* in_listener) const;
    };
}

#endif
