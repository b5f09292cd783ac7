/*
 * Converts one SQL interval into an ODBC interval structure by way of a single total. The source
 * is reduced to a count of units, with its sign and fraction kept apart, and that count is split
 * again along the fields of the target's layout. The structure is filled first and problems are
 * posted afterwards, truncation before overflow, so one call can post both and still leave a
 * written target. The instantiations at the end supply the operator for the pairs the header
 * allows.
 */
#include "Support/TypedDataWrapper/Conversions/IntervalToCInterval.h"

#include "Support/TypedDataWrapper/Conversions/IntervalToCSource.h"
#include "Support/TypedDataWrapper/Conversions/SqlToCFunctorCStructs.h"
#include "Support/TypedDataWrapper/NumberConverter.h"
#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <limits>

namespace Drovo::Support
{
    template <std::int32_t SqlType, std::int32_t CType>
    void SqlToCFunctor<SqlType, CType, std::enable_if_t<IsIntervalToIntervalPair<SqlType, CType>>>::operator()(
        const void* in_source, std::int64_t /*in_sourceLength*/, void* out_target, std::int64_t* io_targetLength,
        IConversionListener* in_listener)
    {
        *io_targetLength = SQLTOC_INTERVAL_STRUCT_SIZE;
        // Without a target the value is still checked, so the caller learns of its problems.
        CIntervalStruct scratch;
        if (nullptr == out_target)
        {
            out_target = &scratch;
        }

        // Going through a total lets one routine serve all the pairs. For example, 1 day 2 hours 3
        // minutes 4 seconds into HOUR TO MINUTE gives 26 hours and 3 minutes, and the 4 seconds
        // show up as a non-zero split.Remainder.
        const IntervalSource::Total total = IntervalSource::ToTotal<SqlType>(in_source);
        const CIntervalLayout& layout = GetCIntervalLayout(CType);
        const SplitInterval split = SplitIntoFields(layout, total.Units);
        // Field index 3 stands for seconds only in a day-time layout, so both parts of the test
        // are needed.
        const bool targetHasSeconds = !layout.IsYearMonth && (3 == layout.LastField);

        std::uint32_t fields[4] = {};
        for (std::size_t i = 0; i < 4; ++i)
        {
            // The cast keeps just the low 32 bits of a larger field, which is why the overflow
            // check below reads split.Fields and not this array.
            fields[i] = static_cast<std::uint32_t>(split.Fields[i]);
        }
        const std::uint32_t fraction = targetHasSeconds ? total.Fraction : 0;
        WriteCInterval(*static_cast<CIntervalStruct*>(out_target), layout, fields, fraction, total.IsNegative);

        // The fraction is carried outside Units, so split.Remainder does not reveal its loss and
        // it needs a test of its own. A fraction of 0 loses nothing and posts nothing.
        const bool fractionDropped = total.HasFraction && !targetHasSeconds && (0 != total.Fraction);
        if ((0 != split.Remainder) || fractionDropped)
        {
            // Cutting moves the value towards zero, which raises a negative value and lowers a
            // positive one.
            in_listener->Post(ConversionResult::MAKE_FRACTIONAL_TRUNCATION(total.IsNegative ? TRUNCATION_ROUNDED_UP
                                                                                            : TRUNCATION_ROUNDED_DOWN));
        }

        const std::uint64_t leading = split.Fields[layout.FirstField];
        const std::int32_t overflowInfo = total.IsNegative ? OVERFLOW_TOO_SMALL : OVERFLOW_TOO_LARGE;
        if (leading > std::numeric_limits<std::uint32_t>::max())
        {
            // The structure cannot hold the leading field; what was written is not the value.
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(overflowInfo));
        }
        else if (CountDecimalDigits(leading) > m_targetLeadingPrecision)
        {
            // The field is stored in full in this case: 4 days 4 hours into HOUR is 100 hours,
            // which a leading precision of 2 reports although the structure holds 100.
            in_listener->Post(ConversionResult::MAKE_INTERVAL_FIELD_OVERFLOW(overflowInfo));
        }
    }

// The operator is defined in this source file, so other files can link only against pairs
// instantiated here. A new day-time C type needs a line in this list, and a new source type a use
// of the macro below.
#define DROVO_DAYTIME_TARGETS(S)                                                                                       \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY>;                                                               \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_HOUR>;                                                       \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_MINUTE>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_DAY_TO_SECOND>;                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_MINUTE>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_HOUR_TO_SECOND>;                                                    \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE>;                                                            \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MINUTE_TO_SECOND>;                                                  \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_SECOND>;

#define DROVO_YEARMONTH_TARGETS(S)                                                                                     \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_MONTH>;                                                             \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR>;                                                              \
    template class SqlToCFunctor<S, ZIV_C_INTERVAL_YEAR_TO_MONTH>;

    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_DAY)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_DAY_TO_HOUR)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_DAY_TO_MINUTE)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_DAY_TO_SECOND)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_HOUR)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_HOUR_TO_MINUTE)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_HOUR_TO_SECOND)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_MINUTE)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_MINUTE_TO_SECOND)
    DROVO_DAYTIME_TARGETS(ZIV_SQL_INTERVAL_SECOND)
    DROVO_YEARMONTH_TARGETS(ZIV_SQL_INTERVAL_MONTH)
    DROVO_YEARMONTH_TARGETS(ZIV_SQL_INTERVAL_YEAR)
    DROVO_YEARMONTH_TARGETS(ZIV_SQL_INTERVAL_YEAR_TO_MONTH)

#undef DROVO_DAYTIME_TARGETS
#undef DROVO_YEARMONTH_TARGETS
}
