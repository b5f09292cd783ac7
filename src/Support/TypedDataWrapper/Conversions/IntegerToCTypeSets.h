// The type-code sets that the integer conversion families specialise SqlToCFunctor over: the
// eight SQL integer types, the eleven C integer types and the six single-field C intervals.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCTYPESETS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTEGERTOCTYPESETS_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

namespace Drovo::Support
{
    // STINYINT (51) .. UBIGINT (58).
    constexpr bool IsSqlIntegerType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_STINYINT <= in_sqlType) && (in_sqlType <= ZIV_SQL_UBIGINT);
    }

    // STINYINT (5) .. LONG (15).
    constexpr bool IsCIntegerType(std::int32_t in_cType)
    {
        return (ZIV_C_STINYINT <= in_cType) && (in_cType <= ZIV_C_LONG);
    }

    // DAY, HOUR, MINUTE, MONTH, SECOND and YEAR.
    constexpr bool IsCSingleFieldIntervalType(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_DAY == in_cType) || (ZIV_C_INTERVAL_HOUR == in_cType) ||
               (ZIV_C_INTERVAL_MINUTE == in_cType) || (ZIV_C_INTERVAL_MONTH == in_cType) ||
               (ZIV_C_INTERVAL_SECOND == in_cType) || (ZIV_C_INTERVAL_YEAR == in_cType);
    }

    // DAY TO HOUR/MINUTE/SECOND, HOUR TO MINUTE/SECOND, MINUTE TO SECOND and YEAR TO MONTH.
    constexpr bool IsCMultiFieldIntervalType(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_DAY_TO_HOUR == in_cType) || (ZIV_C_INTERVAL_DAY_TO_MINUTE == in_cType) ||
               (ZIV_C_INTERVAL_DAY_TO_SECOND == in_cType) || (ZIV_C_INTERVAL_HOUR_TO_MINUTE == in_cType) ||
               (ZIV_C_INTERVAL_HOUR_TO_SECOND == in_cType) || (ZIV_C_INTERVAL_MINUTE_TO_SECOND == in_cType) ||
               (ZIV_C_INTERVAL_YEAR_TO_MONTH == in_cType);
    }

    // BIT, NUMERIC, DECIMAL, the integers, REAL, FLOAT and DOUBLE.
    constexpr bool IsSqlNumberType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_BIT == in_sqlType) || ((ZIV_SQL_NUMERIC <= in_sqlType) && (in_sqlType <= ZIV_SQL_DOUBLE));
    }
}

// Instantiates SqlToCFunctor<S, C> for each of the eleven C integer types, for the conversion
// families whose instantiation lists cover every integer target; expand inside Drovo::Support.
#define DROVO_INSTANTIATE_FOR_C_INTEGERS(S)                                                                            \
    template class SqlToCFunctor<S, ZIV_C_STINYINT>;                                                                   \
    template class SqlToCFunctor<S, ZIV_C_UTINYINT>;                                                                   \
    template class SqlToCFunctor<S, ZIV_C_TINYINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_SBIGINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_UBIGINT>;                                                                    \
    template class SqlToCFunctor<S, ZIV_C_SSHORT>;                                                                     \
    template class SqlToCFunctor<S, ZIV_C_USHORT>;                                                                     \
    template class SqlToCFunctor<S, ZIV_C_SHORT>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_SLONG>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_ULONG>;                                                                      \
    template class SqlToCFunctor<S, ZIV_C_LONG>;

#endif
