// The type codes of the interval conversions: which SQL and C interval codes belong to the
// day-time and year-month groups, and the ODBC interval_type code (1..13) each C interval type
// writes into its structure.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCTYPES_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONS_INTERVALTOCTYPES_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <cstdint>

struct tagSQL_INTERVAL_STRUCT;

namespace Drovo::Support
{
    constexpr bool IsDayTimeSqlInterval(std::int32_t in_sqlType)
    {
        return ((in_sqlType >= ZIV_SQL_INTERVAL_DAY) && (in_sqlType <= ZIV_SQL_INTERVAL_MINUTE_TO_SECOND)) ||
               (ZIV_SQL_INTERVAL_SECOND == in_sqlType);
    }

    constexpr bool IsYearMonthSqlInterval(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_INTERVAL_MONTH == in_sqlType) || (ZIV_SQL_INTERVAL_YEAR == in_sqlType) ||
               (ZIV_SQL_INTERVAL_YEAR_TO_MONTH == in_sqlType);
    }

    constexpr bool IsSqlInterval(std::int32_t in_sqlType)
    {
        return IsDayTimeSqlInterval(in_sqlType) || IsYearMonthSqlInterval(in_sqlType);
    }

    // The single-field SQL intervals (DAY, HOUR, MINUTE, MONTH, SECOND, YEAR).
    constexpr bool IsSingleFieldSqlInterval(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_INTERVAL_DAY == in_sqlType) || (ZIV_SQL_INTERVAL_HOUR == in_sqlType) ||
               (ZIV_SQL_INTERVAL_MINUTE == in_sqlType) || (ZIV_SQL_INTERVAL_MONTH == in_sqlType) ||
               (ZIV_SQL_INTERVAL_SECOND == in_sqlType) || (ZIV_SQL_INTERVAL_YEAR == in_sqlType);
    }

    // The SQL intervals whose values carry seconds and a fraction.
    constexpr bool IsSqlIntervalWithSeconds(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_INTERVAL_DAY_TO_SECOND == in_sqlType) || (ZIV_SQL_INTERVAL_HOUR_TO_SECOND == in_sqlType) ||
               (ZIV_SQL_INTERVAL_MINUTE_TO_SECOND == in_sqlType) || (ZIV_SQL_INTERVAL_SECOND == in_sqlType);
    }

    constexpr bool IsDayTimeCInterval(std::int32_t in_cType)
    {
        return ((in_cType >= ZIV_C_INTERVAL_DAY) && (in_cType <= ZIV_C_INTERVAL_MINUTE_TO_SECOND)) ||
               (ZIV_C_INTERVAL_SECOND == in_cType);
    }

    constexpr bool IsYearMonthCInterval(std::int32_t in_cType)
    {
        return (ZIV_C_INTERVAL_MONTH == in_cType) || (ZIV_C_INTERVAL_YEAR == in_cType) ||
               (ZIV_C_INTERVAL_YEAR_TO_MONTH == in_cType);
    }

    constexpr bool IsCInterval(std::int32_t in_cType)
    {
        return (in_cType >= ZIV_C_INTERVAL_DAY) && (in_cType <= ZIV_C_INTERVAL_YEAR_TO_MONTH);
    }

    // The ODBC interval_type written for a C interval type (0 for any other code).
    std::int32_t GetOdbcIntervalCode(std::int32_t in_cType);

    // The ODBC interval_type of a single-field C interval type (YEAR, MONTH, DAY, HOUR, MINUTE,
    // SECOND); any other code ends the process.
    std::int32_t GetSingleFieldOdbcIntervalCode(std::int32_t in_cType);

    // The fields of a C interval type. Day-time field indexes: 0 day, 1 hour, 2 minute,
    // 3 second; year-month: 0 year, 1 month.
    struct CIntervalLayout
    {
        std::int32_t OdbcCode;
        bool IsYearMonth;
        std::uint8_t FirstField;
        std::uint8_t LastField;
    };

    // The layout of a C interval type (ZIV_C_INTERVAL_*); any other code ends the process.
    const CIntervalLayout& GetCIntervalLayout(std::int32_t in_cType);

    // A count of the group's smallest unit (seconds or months) split into a layout's fields,
    // whole units carried upward; Remainder is what lies below the last field's unit. The
    // leading field is not bounded.
    struct SplitInterval
    {
        std::uint64_t Fields[4] = {};
        std::uint64_t Remainder = 0;
    };
    SplitInterval SplitIntoFields(const CIntervalLayout& in_layout, std::uint64_t in_units);

    // Clears the 28-byte structure and writes the layout's type code, the sign and the fields
    // (the fraction only into a layout that ends with seconds).
    void WriteCInterval(tagSQL_INTERVAL_STRUCT& out_target, const CIntervalLayout& in_layout,
                        const std::uint32_t (&in_fields)[4], std::uint32_t in_fraction, bool in_isNegative);
}

#endif
