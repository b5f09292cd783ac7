// The C-to-SQL conversion matrix: which (C type, SQL type) pairs convert, one mask of SQL target
// columns per C type ZIV_C_CHAR..ZIV_C_GUID, and the byte size of every fixed-size SQL target.
// Every other pair, every target ZIV_SQL_NOTYPE or ZIV_SQL_CUSTOM and the C codes from
// ZIV_C_DEFAULT up have no converter.
#ifndef DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCELLS_H
#define DROVO_SUPPORT_TYPEDDATAWRAPPER_CONVERSIONFUNCTORS_CTOSQLCELLS_H

#include "Support/TypedDataWrapper/TypedDataWrapperDefns.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace Drovo::Support
{
    inline constexpr std::int32_t FIRST_C_TO_SQL_TARGET = ZIV_SQL_CHAR;
    inline constexpr std::int32_t LAST_C_TO_SQL_TARGET = ZIV_SQL_GUID;
    inline constexpr std::int32_t C_TO_SQL_ROW_COUNT = ZIV_C_GUID + 1;

    constexpr std::uint64_t CToSqlColumn(std::int32_t in_sqlType)
    {
        return std::uint64_t{1} << (in_sqlType - FIRST_C_TO_SQL_TARGET);
    }

    constexpr std::uint64_t CToSqlColumns(std::int32_t in_first, std::int32_t in_last)
    {
        std::uint64_t mask = 0;
        for (std::int32_t s = in_first; s <= in_last; ++s)
        {
            mask |= CToSqlColumn(s);
        }
        return mask;
    }

    namespace CToSqlMasks
    {
        inline constexpr std::uint64_t CHARACTER = CToSqlColumns(ZIV_SQL_CHAR, ZIV_SQL_WLONGVARCHAR);
        inline constexpr std::uint64_t BIT = CToSqlColumn(ZIV_SQL_BIT);
        inline constexpr std::uint64_t EXACT = CToSqlColumns(ZIV_SQL_NUMERIC, ZIV_SQL_DECIMAL);
        inline constexpr std::uint64_t INTEGER = CToSqlColumns(ZIV_SQL_STINYINT, ZIV_SQL_UBIGINT);
        inline constexpr std::uint64_t APPROXIMATE = CToSqlColumns(ZIV_SQL_REAL, ZIV_SQL_DOUBLE);
        inline constexpr std::uint64_t SINGLE_FIELD_INTERVALS =
            CToSqlColumn(ZIV_SQL_INTERVAL_DAY) | CToSqlColumn(ZIV_SQL_INTERVAL_HOUR) |
            CToSqlColumn(ZIV_SQL_INTERVAL_MINUTE) | CToSqlColumn(ZIV_SQL_INTERVAL_SECOND) |
            CToSqlColumn(ZIV_SQL_INTERVAL_MONTH) | CToSqlColumn(ZIV_SQL_INTERVAL_YEAR);
        inline constexpr std::uint64_t DAY_TIME_INTERVALS =
            CToSqlColumns(ZIV_SQL_INTERVAL_DAY, ZIV_SQL_INTERVAL_MINUTE_TO_SECOND) |
            CToSqlColumn(ZIV_SQL_INTERVAL_SECOND);
        inline constexpr std::uint64_t YEAR_MONTH_INTERVALS = CToSqlColumn(ZIV_SQL_INTERVAL_MONTH) |
                                                              CToSqlColumn(ZIV_SQL_INTERVAL_YEAR) |
                                                              CToSqlColumn(ZIV_SQL_INTERVAL_YEAR_TO_MONTH);
        // Every SQL type from CHAR to GUID.
        inline constexpr std::uint64_t ALL = CToSqlColumns(ZIV_SQL_CHAR, ZIV_SQL_GUID);
        // The targets of the bit, exact, integer and floating-point sources.
        inline constexpr std::uint64_t NUMBER = CHARACTER | BIT | EXACT | INTEGER | APPROXIMATE | SINGLE_FIELD_INTERVALS;
        inline constexpr std::uint64_t DAY_TIME_SINGLE = CHARACTER | EXACT | INTEGER | DAY_TIME_INTERVALS;
        inline constexpr std::uint64_t DAY_TIME_MULTI = CHARACTER | DAY_TIME_INTERVALS;
        inline constexpr std::uint64_t YEAR_MONTH_SINGLE = CHARACTER | EXACT | INTEGER | YEAR_MONTH_INTERVALS;
        inline constexpr std::uint64_t YEAR_MONTH_MULTI = CHARACTER | YEAR_MONTH_INTERVALS;
    }

    // Row by C type code.
    inline constexpr std::array<std::uint64_t, C_TO_SQL_ROW_COUNT> C_TO_SQL_ROWS = {
        CToSqlMasks::ALL,                                                                      // CHAR
        CToSqlMasks::NUMBER,                                                                   // BIT
        CToSqlMasks::ALL,                                                                      // WCHAR
        CToSqlMasks::ALL,                                                                      // BINARY
        CToSqlMasks::NUMBER,                                                                   // NUMERIC
        CToSqlMasks::NUMBER,                                                                   // STINYINT
        CToSqlMasks::NUMBER,                                                                   // UTINYINT
        CToSqlMasks::NUMBER,                                                                   // TINYINT
        CToSqlMasks::NUMBER,                                                                   // SBIGINT
        CToSqlMasks::NUMBER,                                                                   // UBIGINT
        CToSqlMasks::NUMBER,                                                                   // SSHORT
        CToSqlMasks::NUMBER,                                                                   // USHORT
        CToSqlMasks::NUMBER,                                                                   // SHORT
        CToSqlMasks::NUMBER,                                                                   // SLONG
        CToSqlMasks::NUMBER,                                                                   // ULONG
        CToSqlMasks::NUMBER,                                                                   // LONG
        CToSqlMasks::NUMBER,                                                                   // FLOAT
        CToSqlMasks::NUMBER,                                                                   // DOUBLE
        CToSqlMasks::CHARACTER | CToSqlColumn(ZIV_SQL_TYPE_DATE) | CToSqlColumn(ZIV_SQL_TYPE_TIMESTAMP), // DATE
        CToSqlMasks::CHARACTER | CToSqlColumn(ZIV_SQL_TYPE_TIME) | CToSqlColumn(ZIV_SQL_TYPE_TIMESTAMP), // TIME
        CToSqlMasks::CHARACTER | CToSqlColumns(ZIV_SQL_TYPE_DATE, ZIV_SQL_TYPE_TIMESTAMP),               // TIMESTAMP
        CToSqlMasks::DAY_TIME_SINGLE,                                                          // INTERVAL DAY
        CToSqlMasks::DAY_TIME_MULTI,                                                           // DAY TO HOUR
        CToSqlMasks::DAY_TIME_MULTI,                                                           // DAY TO MINUTE
        CToSqlMasks::DAY_TIME_MULTI,                                                           // DAY TO SECOND
        CToSqlMasks::DAY_TIME_SINGLE,                                                          // HOUR
        CToSqlMasks::DAY_TIME_MULTI,                                                           // HOUR TO MINUTE
        CToSqlMasks::DAY_TIME_MULTI,                                                           // HOUR TO SECOND
        CToSqlMasks::DAY_TIME_SINGLE,                                                          // MINUTE
        CToSqlMasks::DAY_TIME_MULTI,                                                           // MINUTE TO SECOND
        CToSqlMasks::YEAR_MONTH_SINGLE,                                                        // MONTH
        CToSqlMasks::DAY_TIME_SINGLE,                                                          // SECOND
        CToSqlMasks::YEAR_MONTH_SINGLE,                                                        // YEAR
        CToSqlMasks::YEAR_MONTH_MULTI,                                                         // YEAR TO MONTH
        CToSqlMasks::CHARACTER | CToSqlColumn(ZIV_SQL_GUID),                                   // GUID
    };

    constexpr bool IsCToSqlCell(std::int32_t in_cType, std::int32_t in_sqlType)
    {
        return (0 <= in_cType) && (in_cType < C_TO_SQL_ROW_COUNT) && (FIRST_C_TO_SQL_TARGET <= in_sqlType) &&
               (in_sqlType <= LAST_C_TO_SQL_TARGET) &&
               (0 != (C_TO_SQL_ROWS[static_cast<std::size_t>(in_cType)] & CToSqlColumn(in_sqlType)));
    }

    constexpr std::size_t CountCToSqlCells(std::int32_t in_firstC, std::int32_t in_lastC)
    {
        std::size_t count = 0;
        for (std::int32_t c = in_firstC; c <= in_lastC; ++c)
        {
            for (std::int32_t s = FIRST_C_TO_SQL_TARGET; s <= LAST_C_TO_SQL_TARGET; ++s)
            {
                count += IsCToSqlCell(c, s) ? 1 : 0;
            }
        }
        return count;
    }
    inline constexpr std::size_t C_TO_SQL_CELL_COUNT = CountCToSqlCells(ZIV_C_CHAR, ZIV_C_GUID);
    static_assert(789 == C_TO_SQL_CELL_COUNT);

    constexpr bool IsCharacterSqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_CHAR <= in_sqlType) && (in_sqlType <= ZIV_SQL_WLONGVARCHAR);
    }

    constexpr bool IsBinarySqlType(std::int32_t in_sqlType)
    {
        return (ZIV_SQL_BINARY <= in_sqlType) && (in_sqlType <= ZIV_SQL_LONGVARBINARY);
    }

    // Bytes of the value a fixed-size SQL target holds; 0 for the character and binary types.
    constexpr std::int64_t GetCToSqlFixedSize(std::int32_t in_sqlType)
    {
        switch (in_sqlType)
        {
            case ZIV_SQL_BIT:
            case ZIV_SQL_STINYINT:
            case ZIV_SQL_UTINYINT:
                return 1;
            case ZIV_SQL_SSMALLINT:
            case ZIV_SQL_USMALLINT:
                return 2;
            case ZIV_SQL_SINTEGER:
            case ZIV_SQL_UINTEGER:
            case ZIV_SQL_REAL:
                return 4;
            case ZIV_SQL_TYPE_DATE:
                return 6;
            case ZIV_SQL_SBIGINT:
            case ZIV_SQL_UBIGINT:
            case ZIV_SQL_FLOAT:
            case ZIV_SQL_DOUBLE:
            case ZIV_SQL_INTERVAL_DAY:
            case ZIV_SQL_INTERVAL_HOUR:
            case ZIV_SQL_INTERVAL_MINUTE:
            case ZIV_SQL_INTERVAL_MONTH:
            case ZIV_SQL_INTERVAL_YEAR:
                return 8;
            case ZIV_SQL_TYPE_TIME:
            case ZIV_SQL_INTERVAL_DAY_TO_HOUR:
            case ZIV_SQL_INTERVAL_HOUR_TO_MINUTE:
            case ZIV_SQL_INTERVAL_SECOND:
            case ZIV_SQL_INTERVAL_YEAR_TO_MONTH:
                return 12;
            case ZIV_SQL_TYPE_TIMESTAMP:
            case ZIV_SQL_INTERVAL_DAY_TO_MINUTE:
            case ZIV_SQL_INTERVAL_MINUTE_TO_SECOND:
                return 16;
            case ZIV_SQL_INTERVAL_HOUR_TO_SECOND:
            case ZIV_SQL_GUID:
                return 20;
            case ZIV_SQL_INTERVAL_DAY_TO_SECOND:
                return 24;
            case ZIV_SQL_NUMERIC:
            case ZIV_SQL_DECIMAL:
                return 68;
            default:
                return 0;
        }
    }
}

#endif
