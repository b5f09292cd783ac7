/*
 * Gives each pair of numeric source and multi-field interval target a functor that looks at
 * neither the value nor the target and only reports an overflow to the listener. The call
 * operators all forward to one ordinary function, so the result is decided in a single place.
 * Their template definition is visible only in this source file, which is why the macro at the end
 * instantiates the class for each pair; a pair left out there would fail at link time when used.
 */
#include "Support/TypedDataWrapper/Conversions/NumberToMultiFieldInterval.h"

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

namespace Drovo::Support
{
    // The listener is used without a test, so it must not be null. Since no value is passed in,
    // even a source of 0 is refused.
    void RefuseNumberToMultiFieldInterval(IConversionListener* in_listener)
    {
        in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(OVERFLOW_UNKNOWN));
    }

    // The enable_if condition must stay equivalent to the one in the header's partial
    // specialisation; otherwise this defines a member of a specialisation that was never declared
    // and does not compile.
    template <std::int32_t SqlType, std::int32_t CType>
    void SqlToCFunctor<SqlType, CType, std::enable_if_t<IsSqlNumberType(SqlType) && IsCMultiFieldIntervalType(CType)>>::
    operator()(const void* /* in_source */, std::int64_t /* in_sourceLength */, void* /* out_target */,
               std::int64_t* /* io_targetLength */, IConversionListener* in_listener) const
    {
        RefuseNumberToMultiFieldInterval(in_listener);
    }

    // The 98 pairs: the fourteen numeric SQL types to the seven multi-field C interval types.
#define DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(S)                                                                 \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_HOUR>;                                                       \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_MINUTE>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_SECOND>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_MINUTE>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_SECOND>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE_TO_SECOND>;                                                  \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR_TO_MONTH>;
    // Each row expands to seven explicit instantiations, so 14 rows give the 98 pairs. They have
    // to follow the operator's definition and stay inside this namespace. A new numeric type needs
    // a row here as well as acceptance by IsSqlNumberType.
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_BIT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_NUMERIC)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_DECIMAL)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_STINYINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_UTINYINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_SSMALLINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_USMALLINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_SINTEGER)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_UINTEGER)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_SBIGINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_UBIGINT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_REAL)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_FLOAT)
    DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW(ZIV_SQL_DOUBLE)
}

#undef DROVO_INSTANTIATE_NUMBER_TO_MULTI_FIELD_ROW
