// How the interval conversions read their source: the value type of each SQL interval code, a
// copy of the value out of the source bytes (which need not be aligned), and the value as one
// count of its smallest whole unit (seconds for day-time, months for year-month) with its
// fraction and sign.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCSOURCE_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCSOURCE_H

#include "Support/TypedDataWrapper/Conversions/IntervalToCTypes.h"
#include "Support/TypedDataWrapper/ZIVDayHourInterval.h"
#include "Support/TypedDataWrapper/ZIVDayMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVDaySecondInterval.h"
#include "Support/TypedDataWrapper/ZIVHourMinuteInterval.h"
#include "Support/TypedDataWrapper/ZIVHourSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVMinuteSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSecondInterval.h"
#include "Support/TypedDataWrapper/ZIVSingleFieldInterval.h"
#include "Support/TypedDataWrapper/ZIVYearMonthInterval.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Drovo::Support::IntervalSource
{
    // The tests run from the top and the first match decides. SECOND is taken out of the first
    // test because it is a single-field type too, yet has a value type of its own. The last branch
    // is the fallback: any code that no test matches, not just YEAR TO MONTH, gets
    // ZIVYearMonthInterval, so this template alone does not reject a wrong code.
    template <std::int32_t SqlType>
    struct ValueOf
    {
        using Type = std::conditional_t<
            IsSingleFieldSqlInterval(SqlType) && (ZIV_SQL_INTERVAL_SECOND != SqlType), ZIVSingleFieldInterval,
            std::conditional_t<
                ZIV_SQL_INTERVAL_SECOND == SqlType, ZIVSecondInterval,
                std::conditional_t<
                    ZIV_SQL_INTERVAL_DAY_TO_HOUR == SqlType, ZIVDayHourInterval,
                    std::conditional_t<
                        ZIV_SQL_INTERVAL_DAY_TO_MINUTE == SqlType, ZIVDayMinuteInterval,
                        std::conditional_t<
                            ZIV_SQL_INTERVAL_DAY_TO_SECOND == SqlType, ZIVDaySecondInterval,
                            std::conditional_t<
                                ZIV_SQL_INTERVAL_HOUR_TO_MINUTE == SqlType, ZIVHourMinuteInterval,
                                std::conditional_t<
                                    ZIV_SQL_INTERVAL_HOUR_TO_SECOND == SqlType, ZIVHourSecondInterval,
                                    std::conditional_t<ZIV_SQL_INTERVAL_MINUTE_TO_SECOND == SqlType,
                                                       ZIVMinuteSecondInterval, ZIVYearMonthInterval>>>>>>>>;
    };

    template <std::int32_t SqlType>
    using ValueType = typename ValueOf<SqlType>::Type;

    // Copies sizeof(T) bytes without looking at a length or testing for null, so the caller must
    // pass a pointer to a complete value of exactly this SQL type.
    template <std::int32_t SqlType>
    ValueType<SqlType> Read(const void* in_source)
    {
        using T = ValueType<SqlType>;
        // Filling an object with memcpy is defined only for trivially copyable types, so a value
        // type that gains a non-trivial copy or destructor must stop the build here.
        static_assert(std::is_trivially_copyable_v<T>, "interval values are plain fields");
        T value;
        std::memcpy(&value, in_source, sizeof(T));
        return value;
    }

    // A value as a count of its smallest whole unit.
    struct Total
    {
        // Magnitude only; the sign is kept apart in IsNegative, so a negative value never wraps
        // this unsigned count.
        std::uint64_t Units = 0;
        // Taken over from the source value without rescaling; it stays 0 for types without
        // seconds.
        std::uint32_t Fraction = 0;
        // Tells that the SQL type carries a fraction, not that the fraction is non-zero: a SECOND
        // value with fraction 0 still sets it.
        bool HasFraction = false;
        bool IsNegative = false;
    };

    // The factors are 64-bit so that the products below are computed in 64 bits even from a
    // narrower field. For example, 100000 days give 8640000000 seconds, which does not fit in 32
    // bits.
    inline constexpr std::uint64_t SECONDS_PER_DAY = 86400;
    inline constexpr std::uint64_t SECONDS_PER_HOUR = 3600;
    inline constexpr std::uint64_t SECONDS_PER_MINUTE = 60;
    inline constexpr std::uint64_t MONTHS_PER_YEAR = 12;

    // Day-time values in seconds, year-month values in months.
    template <std::int32_t SqlType>
    Total ToTotal(const void* in_source)
    {
        // One aligned local copy serves all the field reads below; the source bytes are not
        // touched again.
        const ValueType<SqlType> v = Read<SqlType>(in_source);
        Total total;
        total.IsNegative = v.IsNegative;
        // The chain has to be if constexpr: the value types have different members (Value, or Day
        // and Hour, or Year and Month), and only the branch for this SqlType is instantiated. With
        // a plain if, each branch would have to compile for each type.
        if constexpr (ZIV_SQL_INTERVAL_DAY == SqlType)
        {
            total.Units = v.Value * SECONDS_PER_DAY;
        }
        else if constexpr (ZIV_SQL_INTERVAL_HOUR == SqlType)
        {
            total.Units = v.Value * SECONDS_PER_HOUR;
        }
        else if constexpr (ZIV_SQL_INTERVAL_MINUTE == SqlType)
        {
            total.Units = v.Value * SECONDS_PER_MINUTE;
        }
        else if constexpr (ZIV_SQL_INTERVAL_SECOND == SqlType)
        {
            total.Units = v.Second;
        }
        else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_HOUR == SqlType)
        {
            total.Units = v.Day * SECONDS_PER_DAY + v.Hour * SECONDS_PER_HOUR;
        }
        else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_MINUTE == SqlType)
        {
            total.Units = v.Day * SECONDS_PER_DAY + v.Hour * SECONDS_PER_HOUR + v.Minute * SECONDS_PER_MINUTE;
        }
        else if constexpr (ZIV_SQL_INTERVAL_DAY_TO_SECOND == SqlType)
        {
            // Example: 1 day, 2 hours, 3 minutes and 4 seconds give 86400 + 7200 + 180 + 4 =
            // 93784.
            total.Units =
                v.Day * SECONDS_PER_DAY + v.Hour * SECONDS_PER_HOUR + v.Minute * SECONDS_PER_MINUTE + v.Second;
        }
        else if constexpr (ZIV_SQL_INTERVAL_HOUR_TO_MINUTE == SqlType)
        {
            total.Units = v.Hour * SECONDS_PER_HOUR + v.Minute * SECONDS_PER_MINUTE;
        }
        else if constexpr (ZIV_SQL_INTERVAL_HOUR_TO_SECOND == SqlType)
        {
            total.Units = v.Hour * SECONDS_PER_HOUR + v.Minute * SECONDS_PER_MINUTE + v.Second;
        }
        else if constexpr (ZIV_SQL_INTERVAL_MINUTE_TO_SECOND == SqlType)
        {
            total.Units = v.Minute * SECONDS_PER_MINUTE + v.Second;
        }
        else if constexpr (ZIV_SQL_INTERVAL_MONTH == SqlType)
        {
            // Months are already the smallest unit of the year-month group, so no factor applies.
            total.Units = v.Value;
        }
        else if constexpr (ZIV_SQL_INTERVAL_YEAR == SqlType)
        {
            total.Units = v.Value * MONTHS_PER_YEAR;
        }
        else
        {
            // The condition depends on SqlType, so it is checked only when this branch is
            // instantiated. It catches a code that ValueOf let through to its year-month fallback.
            static_assert(ZIV_SQL_INTERVAL_YEAR_TO_MONTH == SqlType);
            // Example: 2 years and 5 months give 2 * 12 + 5 = 29 months.
            total.Units = v.Year * MONTHS_PER_YEAR + v.Month;
        }
        // Only the value types with seconds are asked for a Fraction member; for the others both
        // fields keep their defaults, 0 and false.
        if constexpr (IsSqlIntervalWithSeconds(SqlType))
        {
            total.Fraction = v.Fraction;
            total.HasFraction = true;
        }
        return total;
    }
}

#endif
